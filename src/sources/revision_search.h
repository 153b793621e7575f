// The state of one revision search, each cache a class of its own, and the
// examination of a row's candidates, which tries the shortcuts in their
// order (see the overview in revision.cpp). Only the revision scan's own
// files include this; callers start, continue and write through
// revision.h.
#pragma once

#include <cstddef>

#include "base/block_mask.h"
#include "base/content.h"
#include "sources/revision.h"
#include "sources/revision_candidate.h"
#include "sources/revision_rows.h"
#include "sources/revision_shortcuts.h"

namespace firmname::revision {

struct Scan {
  explicit Scan(Content searched) : content(searched), rows(searched), marks(searched) {}

  Content content;
  // The rows a candidate's strings and the second strings after them may
  // reach, computed once each.
  RowEvents rows;
  MarkRows marks;
  SecondStrings seconds;
  FirstStop first_stop;
  FirstStringRest first_string_rest;
  PrefixMatch prefix_match;
  Group group;
  Ruling ruling;
  RevisionPair found;  // the qualifying pair, once found
};

// Bytes read from a row's start: its positions and their first 15 bytes.
inline constexpr std::size_t kRowReach = kBlockSize + kMarkWindow;

// Decides the candidates of `left`, lanes of the row, in order a group at a
// time, until one qualifies (true) or the lowest left meets a spare block
// (and is left in `left`). `marked` holds those with the mark at their
// window bytes 11 to 14.
inline bool decide_groups(Scan& scan, std::size_t row, Mask& left, Mask marked) {
  const std::size_t at = row_start(row);
  Group& group = scan.group;
  EventWindow events(scan.rows, row);
  bool found = false;
  while (left != 0 && !found) {
    const std::size_t p = at + block_mask::lowest_lane(left);
    if (!group.holds(p)) group.build(events, scan.content, p);
    if (group.kind() == Group::Kind::walk) break;
    const Mask covered = left & block_mask::lanes_below(group.end() - at);
    left &= ~covered;
    found = group.kind() == Group::Kind::plain &&
            group.first_qualifying(scan.content, scan.prefix_match, at, covered & marked, scan.found);
  }
  return found;
}

// The candidates of a row through spare blocks, and those of them whose
// mark's bytes lie where the blocks take them, once asked for.
struct ThroughCandidates {
  Mask lanes = 0;
  bool marks_known = false;
  Mask marked = 0;
};

// Decides the lowest candidate of `left`, lanes of the row, whose strings
// meet a spare block, and takes it and those its ruling rules out from
// `left`; true when it qualifies, with its pair written. `plain` holds the
// candidates with the mark at their window bytes 11 to 14 and no spare
// block among them.
// Out of line: few rows need it, and the loop that calls it stays small.
[[gnu::noinline]] bool walk_lowest(Scan& scan, std::size_t row, Mask& left, Mask plain, ThroughCandidates& through);

// The candidates of the row whose bytes (kRowReach of them, padded past
// the content's end) start at `bytes` that can qualify, in the order of
// their positions, until one does. True when one does. `lanes_of` tests the
// row's bytes in the vectors of one instruction set.
template <typename LanesOf>
bool examine_candidates(Scan& scan, std::size_t row, const std::uint8_t* bytes, Mask candidates, LanesOf lanes_of) {
  const Content content = scan.content;
  const std::size_t at = row_start(row);
  candidates &= block_mask::lanes_below(content.size() - at);
  // A row of candidates all in the group of one before them (groups are
  // built from candidates of earlier rows): most fail on their lengths or
  // the second string's last byte.
  Group& group = scan.group;
  if (group.kind() != Group::Kind::walk && at < group.end() &&
      (candidates & ~block_mask::lanes_below(group.end() - at)) == 0) {
    return group.kind() == Group::Kind::plain &&
           group.first_qualifying(content, scan.prefix_match, at, candidates, scan.found);
  }
  // The mark's first byte, the most telling, before the rest; spare blocks
  // start with FF, so where none lies among the candidates' bytes 2 to 14,
  // none starts there either.
  const Mask spaced = lanes_of.value(bytes + kProgramMarkAt, ' ');
  const bool ffs = lanes_of.any_ff(bytes);
  if (!ffs && (candidates & spaced) == 0) return false;
  // Candidates that a decided one before them rules out are done.
  if (scan.ruling.reaches(at)) candidates &= ~scan.ruling.ruled_out(at);
  if (candidates == 0) return false;
  const bool any_spaced = (candidates & spaced) != 0;
  if (!ffs && !any_spaced) return false;
  Mask marked = 0;  // with the mark at their window bytes 11 to 14
  if (any_spaced) marked = candidates & spaced & lanes_of.mark_after_space(bytes + kProgramMarkAt + 1);
  // Without the mark there, only candidates through spare blocks are left,
  // and they need the mark's bytes within reach.
  if (marked == 0 && (!ffs || !scan.marks.all_within_reach(row))) return false;
  // The rows' spare block starts tell which candidates meet one among their
  // bytes 2 to 14: FF bytes alone, however many, may start none.
  Mask spares_ahead = 0;
  if (ffs) {
    const Mask spares = scan.rows.of(row).spares;
    const Mask next_spares = scan.rows.of(row + 1).spares;
    spares_ahead = block_mask::any_ahead<2, kMarkWindow - 1>(spares, next_spares);
  }
  const Mask plain = marked & ~spares_ahead;
  // Candidates through spare blocks need the mark's bytes within reach, and
  // before their walk, at the lanes those blocks take them to.
  const Mask through_lanes = candidates & spares_ahead;
  const Mask through =
      through_lanes != 0 && (marked == 0 || scan.marks.all_within_reach(row)) ? through_lanes : 0;
  Mask left = plain | through;
  ThroughCandidates through_candidates{through};
  while (left != 0) {
    if (decide_groups(scan, row, left, marked)) return true;
    if (left != 0 && walk_lowest(scan, row, left, plain, through_candidates)) return true;
  }
  return false;
}

}  // namespace firmname::revision
