// The revision scan. What it finds is what this loop finds, one position
// at a time (tests/unit/revision_reference.h runs it as the reference):
//
//   for p from kRevisionScanStart to the content's end:
//     if content[p] is not "R": next p
//     collect two 0-terminated strings from the window content[p, p + 512)
//       into a buffer of 256 bytes, byte by byte; where a spare block starts
//       (FF FF 00 FF FF FF), jump 64 bytes on and collect nothing of it;
//       a string that meets the window's end or the buffer's end first
//       is incomplete
//     the pair qualifies if both strings are complete, content[p + 1] is a
//       digit, collected bytes 11 to 14 are " prg" (letters in either case),
//       and the second string starts "R", is no longer than the first and
//       is its prefix, ignoring case
//     the first that qualifies gives the name; if none does, there is none
//
// That loop is linear only with the window as its factor: a content full of
// candidates costs it up to 512 steps a position. The scan below gets the
// same answer with a handful of steps a position, whatever the content, by
// these shortcuts, in the order a row of 64 positions meets them. "Linear"
// marks one without which a content made for it costs each candidate work
// that grows with its strings' lengths (up to 256 bytes compared), so a run
// of candidates sharing those bytes costs the square of the run's length;
// "constants" one without which each position still costs a bounded few
// row steps, only more of them.
//
//  1. examine_rows, block_scan::next_block_with_digit_after: rows without an
//     "R" and a digit are passed over, 64 positions a compare. Typical
//     content. Constants.
//  2. examine_candidates, the row's byte tests (the mark's " ", FF bytes,
//     mark_letters_after): a candidate without the mark at window bytes 11 to
//     14 and no FF among bytes 2 to 14 (so no spare block there) cannot
//     qualify. hostile_revision_candidates, hostile_revision_short_pairs.
//     Constants.
//  3. Ruling::ruled_out (examine_candidates, walk_lowest): the candidates
//     after a walked one whose first strings stop at the same place are
//     ruled on by their lengths alone. hostile_revision_spare_rows.
//     Constants.
//  4. MarkRows::all_within_reach: a row whose candidates need spare blocks
//     to reach the mark is left when a byte of it lies in none of the rows
//     they reach; the search for such a row remembers how far it went and
//     goes no more than kRowsAhead rows past the reach. hostile_revision_ff,
//     hostile_revision_spare_chains. The test: constants. Its bound: linear
//     in the content's size when the content is searched in parts (without
//     it each part would search on to the content's end).
//  5. MarkRows::marked_through_spares: a candidate through spare blocks
//     needs each byte of the mark at a lane the blocks can take it to
//     before it is walked. hostile_revision_spare_chains. Constants:
//     without it each such candidate is collected and fails on its mark.
//  6. Group (decide_groups): the candidates whose strings share their 0
//     bytes and meet no spare block are decided together, by their lengths,
//     two byte tests of the row and one compare each; the rows' events for
//     it come from one EventWindow. hostile_revision_groups,
//     hostile_revision_short_pairs. Linear: without it each candidate
//     collects and compares its strings.
//  7. examine_candidates, a row all within the last group: its candidates
//     go straight to the group's decision. hostile_revision_groups.
//     Constants.
//  8. Group::first_qualifying: one candidate's two bytes read alone; where
//     an earlier candidate differed, and the second string's last and
//     middle bytes, tested for the whole row before any compare.
//     hostile_revision_short_pairs, hostile_revision_groups. Constants.
//  9. PrefixMatch: the candidate that matched a second string furthest
//     tells how those within its match compare, from the second string
//     matched against itself. Linear: without it each candidate that
//     passes the byte tests of 8 compares up to the second string's length
//     (on hostile_revision_groups_early_miss those tests leave it nothing
//     to do).
// 10. worth_walking, with FirstStop, FirstStringRest and SecondStrings: a
//     candidate through spare blocks is rejected by where its strings stop
//     and how long they are, each stop, first string rest and second string
//     found once for the candidates that share it, before it collects
//     anything. hostile_revision_spare_rows,
//     hostile_revision_spare_rows_short. Constants: each walk steps by the
//     rows' events, a few steps a string.
// 11. RowEvents, MarkRows: each row's 0 bytes and spare block starts, and
//     where the mark's bytes lie, found once and kept while candidates
//     reach the row. Every hostile content. Constants.

#include "sources/revision.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/check.h"
#include "base/simd/dispatch.h"
#include "sources/revision_search.h"

namespace firmname {

namespace {

using revision::kBlockSize;
using revision::kTailAt;
using revision::row_of;
using revision::row_start;

constexpr std::string_view kUnknownModel = "UNK_";
constexpr std::size_t kMaxName = NameBuffer::kMaxWideLength;

// The name for a qualifying pair: model_second_tail, in 8-bit text.
std::string revision_name(std::span<const std::uint8_t> strings, ModelLookup lookup) {
  // The strings, and the tail from byte 12, are read up to terminators
  // the pair holds.
  FIRMNAME_CHECK(strings.size() > kTailAt && strings.back() == 0);
  const auto as_text = [&](std::size_t from) {
    const auto* begin = reinterpret_cast<const char*>(strings.data()) + from;
    return std::string_view(begin, std::strlen(begin));
  };
  const std::string_view first = as_text(0);
  const std::string_view second = as_text(first.size() + 1);
  const std::string_view tail = as_text(kTailAt);

  const std::size_t underscore = first.rfind('_');
  const std::string_view region_code =
      underscore == std::string_view::npos ? std::string_view() : first.substr(underscore + 1);
  std::array<char, kModelFieldSize> model{};
  if (underscore != std::string_view::npos && region_code.size() <= kLongestRegionCode) {
    lookup(region_code, model);
  }
  std::string model_name(model.begin(), std::find(model.begin(), model.end(), '\0'));
  if (model_name.empty()) {
    model_name.append(kUnknownModel).append(region_code);
    model_name.resize(std::min(model_name.size(), kModelFieldSize - 1));
  }
  std::string name = model_name;
  name.append("_").append(second).append("_").append(tail);
  return name;
}

}  // namespace

RevisionSearch::RevisionSearch() = default;
RevisionSearch::RevisionSearch(RevisionSearch&&) noexcept = default;
RevisionSearch& RevisionSearch::operator=(RevisionSearch&&) noexcept = default;
RevisionSearch::~RevisionSearch() = default;

RevisionSearch start_revision_search(Content content, std::size_t from) {
  RevisionSearch search;
  search.content = content;
  if (from > kRevisionScanStart) search.next_row = row_of(from + kBlockSize - 1);
  search.done = row_start(search.next_row) >= content.size();
  return search;
}

bool continue_revision_search(RevisionSearch& search, std::size_t end) {
  if (search.done) return search.pair.length != 0;
  if (!search.scan) search.scan = std::make_unique<revision::Scan>(search.content);
  using revision::examine_rows;
  if (simd::pick(examine_rows<simd::Scalar>, examine_rows<simd::Sse2>, examine_rows<simd::Avx2>)(search, end)) {
    search.pair = search.scan->found;
    search.done = true;
    return true;
  }
  search.done = row_start(search.next_row) >= search.content.size();
  return false;
}

RevisionOutcome write_revision_name(const RevisionSearch& search, NameBuffer& out, ModelLookup lookup) {
  clear(out);
  if (search.pair.length == 0) return RevisionOutcome::not_found;
  const std::string name = revision_name({search.pair.bytes.data(), search.pair.length}, lookup);
  if (name.size() > kMaxName || !append_ansi(out, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()})) {
    clear(out);
    return RevisionOutcome::does_not_fit;
  }
  return RevisionOutcome::found;
}

RevisionOutcome scan_revision_name(Content content, NameBuffer& out, ModelLookup lookup) {
  RevisionSearch search = start_revision_search(content);
  continue_revision_search(search, content.size());
  return write_revision_name(search, out, lookup);
}

}  // namespace firmname
