// The revision scan's loop over rows and the examination of a row's
// candidates, which tries the shortcuts in their order (see the overview in
// revision.cpp), compiled once per instruction set (base/simd/instance.h).
#include <algorithm>
#include <array>
#include <cstring>

#include "base/block_scan.h"
#include "base/check.h"
#include "sources/revision_search.h"

#include "base/simd/instance.h"

#include "base/block_lanes.h"
#include "sources/revision_shortcuts_scan.h"

namespace firmname::revision {

// The lanes of the block at `bytes` where the mark's letters, after its
// " ", start.
template <typename V>
Mask mark_letters_after(const std::uint8_t* bytes) {
  typename V::Lanes lanes = V::equal_letter(V::load(bytes), static_cast<std::uint8_t>(kProgramMark[1]));
  for (std::size_t k = 2; k < kProgramMark.size(); ++k) {
    lanes = lanes & V::equal_letter(V::load(bytes + k - 1), static_cast<std::uint8_t>(kProgramMark[k]));
  }
  return V::mask_of(lanes);
}

// Decides the candidates of `left`, lanes of the row, in order a group at a
// time, until one qualifies (true) or the lowest left meets a spare block
// (and is left in `left`). `marked` holds those with the mark at their
// window bytes 11 to 14.
template <typename V>
bool decide_groups(Scan& scan, std::size_t row, Mask& left, Mask marked) {
  const std::size_t at = row_start(row);
  Group& group = scan.group;
  EventWindow<V> events(scan.rows, row);
  bool found = false;
  while (left != 0 && !found) {
    const std::size_t p = at + simd::lowest_lane(left);
    if (!group.holds(p)) group.build<V>(events, scan.content, p);
    if (group.kind() == Group::Kind::walk) break;
    const Mask covered = left & simd::lanes_below(group.end() - at);
    left &= ~covered;
    found = group.kind() == Group::Kind::plain &&
            group.first_qualifying<V>(scan.content, scan.prefix_match, at, covered & marked, scan.found);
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

// Whether the candidate at `p`, whose strings meet a spare block, is worth
// walking: where its strings end and how long they are, and where it lands
// after a spare block, the mark's bytes, may rule it out (`plain_mark`: the
// row's test found the mark among its window bytes 11 to 14, with no spare
// block before them). What this tells of the candidates after it is left in
// `scan.ruling`.
template <typename V>
bool worth_walking(Scan& scan, std::size_t p, bool plain_mark) {
  const Content content = scan.content;
  Ruling& ruling = scan.ruling;
  const std::size_t window_end = std::min(content.size(), p + kWindowSize);
  // A first string stops within the buffer's room, at a 0 byte or a spare
  // block start.
  const std::size_t room_end = std::min(content.size(), p + kCollectionSize);
  const std::size_t stop = scan.first_stop.from<V>(scan.rows, p, room_end);
  if (stop >= room_end) return false;
  const bool plain_first = content[stop] == 0;
  std::size_t first_end = stop;
  std::size_t ends_before = stop + 1;
  ruling.start(p, stop);
  bool direct_rest = false;  // the bytes after the spare block run to the terminator
  if (!plain_first) {
    const StringEnd& rest = scan.first_string_rest.after<V>(content, scan.rows, stop);
    if (!rest.complete) return false;
    first_end = rest.terminator;
    ends_before = stop + rest.length;
    // Later candidates whose first stop is a spare block start from which
    // they land before that 0 byte walk on as this one does.
    direct_rest = rest.length == first_end - (stop + kSpareBlockSize) + 1;
    if (direct_rest && first_end > stop + kSpareBlockSize) {
      ruling.reach_to(scan.rows.last_spare_before_zero<V>(stop, first_end - kSpareBlockSize));
    }
  }
  // The first strings of the candidates after this one that are ruled on
  // with it are shorter.
  const SecondString& second = scan.seconds.walked<V>(content, scan.rows, first_end + 1, ends_before - p);
  if (!second.complete || second.length == 1 || second.first != 'R') return false;
  // Lengths: both strings and their terminators in the buffer, the second
  // no longer than the first, and both within the window.
  const std::size_t highest = ends_before >= second.length ? ends_before - second.length : 0;
  const std::size_t lowest =
      ends_before < second.length
          ? highest + 1
          : std::max(ends_before + second.length > kCollectionSize ? ends_before + second.length - kCollectionSize : 0,
                     second.terminator + 1 > kWindowSize ? second.terminator + 1 - kWindowSize : 0);
  ruling.allow_lengths(lowest, highest);
  if (!ruling.allows(p) || second.terminator >= window_end) return false;
  if (!plain_first && !plain_mark && direct_rest) {
    // The mark's bytes before the spare block lie as they are, and those
    // after it from where the walk lands, up to the terminator.
    const std::size_t before = stop - p;
    for (std::size_t k = kProgramMarkAt; k < kMarkWindow; ++k) {
      const std::size_t at = k < before ? p + k : stop + kSpareBlockSize + (k - before);
      if (at > first_end) return true;
      if (fold_ascii(content[at]) != static_cast<std::uint8_t>(kProgramMark[k - kProgramMarkAt])) return false;
    }
  }
  return true;
}

// Decides the lowest candidate of `left`, lanes of the row, whose strings
// meet a spare block, and takes it and those its ruling rules out from
// `left`; true when it qualifies, with its pair written. `plain` holds the
// candidates with the mark at their window bytes 11 to 14 and no spare
// block among them.
// Out of line: few rows need it, and the loop that calls it stays small.
template <typename V>
[[gnu::noinline]] bool walk_lowest(Scan& scan, std::size_t row, Mask& left, Mask plain, ThroughCandidates& through) {
  const Content content = scan.content;
  const std::size_t at = row_start(row);
  const std::size_t lane = simd::lowest_lane(left);
  const std::size_t p = at + lane;
  left = simd::without_lowest(left);
  const std::size_t decided = scan.ruling.decided();
  const bool worth = worth_walking<V>(scan, p, (plain >> lane & 1) != 0);
  if (scan.ruling.decided() != decided) left &= ~scan.ruling.ruled_out(at);
  if (!worth) return false;
  if ((plain >> lane & 1) == 0) {
    if (!through.marks_known) {
      through.marked = scan.marks.marked_through_spares<V>(row, through.lanes);
      through.marks_known = true;
    }
    if ((through.marked >> lane & 1) == 0) return false;
  }
  Collected collected;
  if (!qualifying_pair<V>(content, scan.rows, scan.seconds, p, collected)) return false;
  FIRMNAME_CHECK(scan.found.length == 0 && collected.length <= scan.found.bytes.size());
  for (std::size_t r = 0; r < collected.run_count; ++r) {
    const Run& run = collected.runs[r];
    std::memcpy(scan.found.bytes.data() + scan.found.length, content.data() + run.start, run.length);
    scan.found.length += run.length;
  }
  return true;
}

// The candidates of the row whose bytes (kRowReach of them, padded past
// the content's end) start at `bytes` that can qualify, in the order of
// their positions, until one does. True when one does.
template <typename V>
bool examine_candidates(Scan& scan, std::size_t row, const std::uint8_t* bytes, Mask candidates) {
  const Content content = scan.content;
  const std::size_t at = row_start(row);
  FIRMNAME_CHECK(at < content.size());
  candidates &= simd::lanes_below(content.size() - at);
  // A row of candidates all in the group of one before them (groups are
  // built from candidates of earlier rows): most fail on their lengths or
  // the second string's last byte.
  Group& group = scan.group;
  if (group.kind() != Group::Kind::walk && at < group.end() &&
      (candidates & ~simd::lanes_below(group.end() - at)) == 0) {
    return group.kind() == Group::Kind::plain &&
           group.first_qualifying<V>(content, scan.prefix_match, at, candidates, scan.found);
  }
  // The mark's first byte, the most telling, before the rest; spare blocks
  // start with FF, so where none lies among the candidates' bytes 2 to 14,
  // none starts there either.
  const Mask spaced = block_scan::value_lanes<V>(bytes + kProgramMarkAt, ' ');
  const bool ffs = V::any(V::equal(V::load(bytes + 2), 0xFF) | V::equal(V::load(bytes + kMarkWindow - 1), 0xFF));
  if (!ffs && (candidates & spaced) == 0) return false;
  // Candidates that a decided one before them rules out are done.
  if (scan.ruling.reaches(at)) candidates &= ~scan.ruling.ruled_out(at);
  if (candidates == 0) return false;
  const bool any_spaced = (candidates & spaced) != 0;
  if (!ffs && !any_spaced) return false;
  Mask marked = 0;  // with the mark at their window bytes 11 to 14
  if (any_spaced) marked = candidates & spaced & mark_letters_after<V>(bytes + kProgramMarkAt + 1);
  // Without the mark there, only candidates through spare blocks are left,
  // and they need the mark's bytes within reach.
  if (marked == 0 && (!ffs || !scan.marks.all_within_reach<V>(row))) return false;
  // The rows' spare block starts tell which candidates meet one among their
  // bytes 2 to 14: FF bytes alone, however many, may start none.
  Mask spares_ahead = 0;
  if (ffs) {
    const Mask spares = scan.rows.of<V>(row).spares;
    const Mask next_spares = scan.rows.of<V>(row + 1).spares;
    spares_ahead = simd::any_ahead<2, kMarkWindow - 1>(spares, next_spares);
  }
  const Mask plain = marked & ~spares_ahead;
  // Candidates through spare blocks need the mark's bytes within reach, and
  // before their walk, at the lanes those blocks take them to.
  const Mask through_lanes = candidates & spares_ahead;
  const Mask through = through_lanes != 0 && (marked == 0 || scan.marks.all_within_reach<V>(row)) ? through_lanes : 0;
  Mask left = plain | through;
  ThroughCandidates through_candidates{through};
  while (left != 0) {
    if (decide_groups<V>(scan, row, left, marked)) return true;
    if (left != 0 && walk_lowest<V>(scan, row, left, plain, through_candidates)) return true;
  }
  return false;
}

// With every step inlined: most of the scan's time is spent here. Most
// rows of most contents hold no candidate, in long stretches.
template <typename V>
[[gnu::flatten]] bool examine_rows(RevisionSearch& search, std::size_t end) {
  const Content content = search.content;
  Scan& scan = *search.scan;
  const std::size_t stop = std::min(end, content.size());
  // Rows whose bytes lie in the content, read where they are, then the
  // rest, padded.
  const std::size_t in_content = content.size() >= kRowReach ? std::min(stop, content.size() - kRowReach + 1) : 0;
  std::size_t row = search.next_row;
  std::size_t at = row_start(row);
  while (at < in_content) {
    FIRMNAME_CHECK(content.size() - at >= kRowReach);
    const std::uint8_t* const bytes = content.data() + at;
    const Mask candidates = V::mask_of(block_scan::digit_after_at<V>(bytes, 'R'));
    if (candidates == 0) {
      // From the next row: this one holds none.
      const std::size_t next =
          block_scan::next_block_with_digit_after<V>(content.data(), at + kBlockSize, in_content, 'R');
      row += (next - at) / kBlockSize;
      at = next;
      continue;
    }
    if (examine_candidates<V>(scan, row, bytes, candidates)) return true;
    at += kBlockSize;
    ++row;
  }
  std::array<std::uint8_t, kRowReach> scratch;
  for (; at < stop; at += kBlockSize, ++row) {
    const std::uint8_t* const bytes = simd::padded_copy(content, at, scratch, kPastTheEnd);
    const Mask candidates = V::mask_of(block_scan::digit_after_at<V>(bytes, 'R'));
    if (candidates != 0 && examine_candidates<V>(scan, row, bytes, candidates)) return true;
  }
  search.next_row = row;
  return false;
}

template bool examine_rows<simd::Instance>(RevisionSearch&, std::size_t);

}  // namespace firmname::revision

#include "base/simd/instance_end.h"
