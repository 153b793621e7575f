#include "sources/revision.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>

#include "base/block_mask.h"
#include "base/block_scan.h"

namespace firmname {

namespace {

using block_mask::kBlockSize;
using block_mask::Mask;

// A candidate starts at an "R"; its strings are collected from the window
// of bytes that starts there into a buffer of limited size, leaving out
// spare blocks (64 bytes that start FF FF 00 FF FF FF).
constexpr std::size_t kWindowSize = 512;
constexpr std::size_t kCollectionSize = 256;
constexpr std::string_view kSpareBlockStart("\xFF\xFF\x00\xFF\xFF\xFF", 6);
constexpr std::size_t kSpareBlockSize = 64;

// Collected bytes 11 to 14 (ASCII letters in either case), and the tail of
// the name starting at byte 12.
constexpr std::string_view kProgramMark = " prg";
constexpr std::size_t kProgramMarkAt = 11;
constexpr std::size_t kTailAt = 12;

constexpr std::string_view kUnknownModel = "UNK_";
constexpr std::size_t kMaxName = NameBuffer::kMaxWideLength;

// Without a branch: the bytes compared are the content's, in no pattern.
std::uint8_t fold_ascii(std::uint8_t byte) {
  return static_cast<std::uint8_t>(byte | (static_cast<std::uint8_t>(byte - 'A') < 26) << 5);
}

// Which row of positions from the scan start holds `position`, and where
// that row starts.
std::size_t row_of(std::size_t position) { return (position - kRevisionScanStart) / kBlockSize; }
std::size_t row_start(std::size_t row) { return kRevisionScanStart + row * kBlockSize; }

// Fills the blocks read past the content's end: neither 0 nor FF, nor
// anything a candidate's first bytes are compared with.
constexpr std::uint8_t kPastTheEnd = 0x01;

// The masks of the row whose bytes, and the next row's, start at `bytes`.
// A spare block start needs the pattern's six bytes, which may run into the
// next row.
inline void fill_row_masks(RevisionRowMasks& masks, const std::uint8_t* bytes) {
  const block_mask::Block block = block_mask::load(bytes);
  const Mask zeros = block_mask::mask_of(block_mask::equal(block, 0));
  masks.zeros = zeros;
  masks.events = zeros;
  masks.spares = 0;
  // FF FF 00 FF FF FF from the FF and 0 bytes; the pattern runs into the
  // next row only from the row's last five lanes.
  const Mask ffs = block_mask::mask_of(block_mask::equal(block, 0xFF));
  if (ffs == 0) return;
  Mask next_ffs = 0;
  Mask next_zeros = 0;
  if (ffs >> (kBlockSize - kSpareBlockStart.size() + 1) != 0) {
    const block_mask::Block next = block_mask::load(bytes + kBlockSize);
    next_ffs = block_mask::mask_of(block_mask::equal(next, 0xFF));
    next_zeros = block_mask::mask_of(block_mask::equal(next, 0));
  }
  Mask spares = ffs;
  for (std::size_t k = 1; k < kSpareBlockStart.size(); ++k) {
    spares &=
        kSpareBlockStart[k] == '\0' ? block_mask::ahead(zeros, next_zeros, k) : block_mask::ahead(ffs, next_ffs, k);
  }
  masks.spares = spares;
  masks.events = zeros | spares;
}

// The masks of a row, from the ring when it holds them.
const RevisionRowMasks& compute_row_masks(RevisionSearch& search, std::size_t row) {
  RevisionRowMasks& masks = search.rows[row % search.rows.size()];
  masks.row = row;
  const Content content = search.content;
  const std::size_t at = row_start(row);
  if (at >= content.size()) {
    masks.zeros = masks.spares = masks.events = 0;
  } else if (content.size() - at >= 2 * kBlockSize) {
    fill_row_masks(masks, content.data() + at);
  } else {
    std::array<std::uint8_t, 2 * kBlockSize> scratch;
    fill_row_masks(masks, block_mask::padded_copy(content, at, scratch, kPastTheEnd));
  }
  return masks;
}

inline const RevisionRowMasks& row_masks(RevisionSearch& search, std::size_t row) {
  const RevisionRowMasks& masks = search.rows[row % search.rows.size()];
  return masks.row == row ? masks : compute_row_masks(search, row);
}

// The lanes of `block` that hold byte k of the mark: the " " as it is, the
// letters in either case.
block_mask::Lanes mark_byte_lanes(const block_mask::Block& block, std::size_t k) {
  const auto byte = static_cast<std::uint8_t>(kProgramMark[k]);
  return k == 0 ? block_mask::equal(block, byte) : block_mask::equal_letter(block, byte);
}

// Where the bytes of the mark lie in a row, from the ring when it holds
// them: only rows that a candidate through spare blocks reaches need these.
const std::array<Mask, 4>& row_marks(RevisionSearch& search, std::size_t row) {
  RevisionRowMarks& marks = search.marks[row % search.marks.size()];
  if (marks.row == row) return marks.marks;
  marks = RevisionRowMarks{row};
  const Content content = search.content;
  const std::size_t at = row_start(row);
  if (at < content.size()) {
    std::array<std::uint8_t, kBlockSize> scratch;
    const block_mask::Block here = block_mask::load(block_mask::padded_copy(content, at, scratch, kPastTheEnd));
    for (std::size_t k = 0; k < kProgramMark.size(); ++k)
      marks.marks[k] = block_mask::mask_of(mark_byte_lanes(here, k));
  }
  return marks.marks;
}

// The first position from `from` on, before `limit`, that holds a 0 byte or
// starts a spare block (a 0 byte there tells which); `limit` if there is
// none. A 0 byte inside a spare block is found only if `from` lies past the
// block's start.
std::size_t next_event(RevisionSearch& search, std::size_t from, std::size_t limit) {
  std::size_t row = row_of(from);
  Mask passed = block_mask::lanes_below(from - row_start(row));
  for (std::size_t start = row_start(row); start < limit; start += kBlockSize, ++row, passed = 0) {
    const Mask events = row_masks(search, row).events & ~passed;
    if (events != 0) return std::min(limit, start + block_mask::lowest_lane(events));
  }
  return limit;
}

// A candidate's collected bytes, as stretches of the content. Each skipped
// spare block ends a stretch, and at most kWindowSize / kSpareBlockSize
// blocks fit the window.
struct Run {
  std::size_t start;
  std::size_t length;
};
struct Collected {
  std::array<Run, kWindowSize / kSpareBlockSize + 2> runs;  // the first run_count are set
  std::size_t run_count = 0;
  std::size_t length = 0;
};

// Collects one 0-terminated string starting at content position `at`
// (advanced past its terminator) for the candidate at `p`. False when the
// string does not end within the window and the buffer.
bool collect_string(RevisionSearch& search, std::size_t p, std::size_t& at, Collected& collected) {
  const std::size_t window_end = std::min(search.content.size(), p + kWindowSize);
  for (;;) {
    if (at >= window_end || collected.length >= kCollectionSize) return false;
    // A stop past the room left comes after the buffer is full.
    const std::size_t limit = std::min(window_end, at + (kCollectionSize - collected.length));
    const std::size_t stop = next_event(search, at, limit);
    if (stop == limit) return false;
    const bool spare = search.content[stop] != 0;
    // The bytes up to a spare block, or up to and with the terminator.
    const std::size_t run_end = spare ? stop : stop + 1;
    const std::size_t length = run_end - at;
    // The string's terminator must still fit; the spare block is only
    // reached with room left in the buffer.
    if (spare ? collected.length + length >= kCollectionSize : collected.length + length > kCollectionSize) {
      return false;
    }
    if (length != 0) collected.runs[collected.run_count++] = {at, length};
    collected.length += length;
    if (!spare) {
      at = run_end;
      return true;
    }
    at = stop + kSpareBlockSize;
  }
}

// Reads collected bytes in order.
struct Reader {
  const Collected* collected;
  Content content;
  std::size_t run = 0;
  std::size_t offset = 0;
};

Reader reader_at(Content content, const Collected& collected, std::size_t index) {
  Reader reader{&collected, content};
  while (index >= collected.runs[reader.run].length) index -= collected.runs[reader.run++].length;
  reader.offset = index;
  return reader;
}

std::uint8_t next_byte(Reader& reader) {
  const Run& run = reader.collected->runs[reader.run];
  const std::uint8_t byte = reader.content[run.start + reader.offset];
  if (++reader.offset == run.length) {
    ++reader.run;
    reader.offset = 0;
  }
  return byte;
}

// Whether the mark's bytes lie as they are from `at`, in the content.
bool mark_lies_at(Content content, std::size_t at) {
  return std::equal(kProgramMark.begin(), kProgramMark.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char mark, std::uint8_t byte) { return static_cast<std::uint8_t>(mark) == fold_ascii(byte); });
}

bool has_program_mark(Content content, const Collected& collected) {
  if (collected.length < kProgramMarkAt + kProgramMark.size()) return false;
  Reader reader = reader_at(content, collected, kProgramMarkAt);
  return std::all_of(kProgramMark.begin(), kProgramMark.end(),
                     [&](char c) { return fold_ascii(next_byte(reader)) == static_cast<std::uint8_t>(c); });
}

// The first `length` bytes from `first` and from `second` (first < second)
// in common once ASCII letters are folded, 64 at a time where 64 remain
// after `second`.
std::size_t common_prefix(Content content, std::size_t first, std::size_t second, std::size_t length) {
  std::size_t k = 0;
  for (; k < length && content.size() - (second + k) >= kBlockSize; k += kBlockSize) {
    const Mask differ = ~block_mask::mask_of(block_mask::equal_ignoring_case(
        block_mask::load(content.data() + first + k), block_mask::load(content.data() + second + k)));
    if (differ != 0) return std::min(length, k + block_mask::lowest_lane(differ));
  }
  for (; k < length; ++k) {
    if (fold_ascii(content[first + k]) != fold_ascii(content[second + k])) return k;
  }
  return length;
}

// The second string that starts at `at`, from the last few walked, as far
// as first strings of up to `first_length` bytes (with the terminator) can
// take one: a second string no longer than the first, and both in the
// buffer, so at most half of it.
const RevisionSecondString& second_string(RevisionSearch& search, std::size_t at, std::size_t first_length) {
  const std::size_t room = std::min(first_length, kCollectionSize / 2);
  RevisionSecondString* slot = nullptr;
  for (RevisionSecondString& second : search.seconds) {
    if (second.start != at) continue;
    if (second.complete || second.room >= room) return second;
    slot = &second;
  }
  if (slot == nullptr) {
    slot = &search.seconds[search.next_seconds];
    search.next_seconds = (search.next_seconds + 1) % search.seconds.size();
  }
  RevisionSecondString& second = *slot;
  second = RevisionSecondString{at};
  second.room = room;
  // The loosest window: that of a candidate just before `at`.
  Collected collected;
  collected.length = kCollectionSize - room;
  std::size_t end = at;
  second.complete = collect_string(search, at - 1, end, collected);
  if (second.complete) {
    second.terminator = end - 1;
    second.length = collected.length - (kCollectionSize - room);
    second.first = search.content[collected.runs[0].start];
  }
  return second;
}

// The pair of strings at `p`, if it qualifies; the tests fail as early as
// they can, and none steps through more than the strings' bytes once.
std::optional<Collected> qualifying_pair(RevisionSearch& search, std::size_t p) {
  const Content content = search.content;
  Collected collected;
  std::size_t at = p;
  if (!collect_string(search, p, at, collected)) return std::nullopt;
  const std::size_t first_length = collected.length - 1;
  // A first string of 11 to 14 characters puts its terminator among the
  // mark's bytes; a shorter one leaves them to the second string.
  if (first_length >= kProgramMarkAt) {
    if (!has_program_mark(content, collected)) return std::nullopt;
  }
  const std::size_t second_start = collected.length;
  // Candidates whose first strings end at the same 0 byte share the second
  // string: walked once, it rejects most of them by its end and length.
  const RevisionSecondString& second = second_string(search, at, collected.length);
  if (!second.complete || second.terminator >= std::min(content.size(), p + kWindowSize) ||
      second_start + second.length > kCollectionSize || second.length == 1 || second.length - 1 > first_length ||
      second.first != 'R') {
    return std::nullopt;
  }
  if (!collect_string(search, p, at, collected)) return std::nullopt;
  if (first_length < kProgramMarkAt && !has_program_mark(content, collected)) return std::nullopt;
  const std::size_t second_length = collected.length - second_start - 1;
  Reader second_string = reader_at(content, collected, second_start);
  if (second_length == 0 || second_length > first_length || next_byte(second_string) != 'R') {
    return std::nullopt;
  }
  // "R" against "R", both as required; then the rest of the second string.
  const Run& first_run = collected.runs[0];
  const Run& second_run = collected.runs[collected.run_count - 1];
  if (first_run.length >= second_length && collected.length - second_run.length == second_start) {
    if (common_prefix(content, first_run.start + 1, second_run.start + 1, second_length - 1) != second_length - 1) {
      return std::nullopt;
    }
    return collected;
  }
  Reader first_string = reader_at(content, collected, 1);
  for (std::size_t k = 1; k < second_length; ++k) {
    if (fold_ascii(next_byte(first_string)) != fold_ascii(next_byte(second_string))) return std::nullopt;
  }
  return collected;
}

// Where no spare block starts among a candidate's first 15 window bytes, its
// collected bytes 11 to 14 are window bytes 11 to 14, so without the mark
// there it cannot qualify. (A candidate is an "R" and a digit. Collection
// takes one byte per window byte, terminators included, until a spare block
// is skipped, and none can start at the "R" or the digit; a candidate that
// collects fewer than 15 bytes fails as well.)
constexpr std::size_t kMarkWindow = kProgramMarkAt + kProgramMark.size();

// Collected byte k of a candidate at p lies in the lane of p + k, in one of
// the 8 rows from p's: p + k + 64 times the spare blocks skipped before it,
// at most 7 within the window. So the row's candidates whose bytes 11 to 14
// can be the mark are those with each byte of the mark at that lane of one
// of those rows.
constexpr std::size_t kRowsReached = (kWindowSize - kMarkWindow) / kSpareBlockSize + 1;

// Rows searched for a byte of the mark past those a row's candidates
// reach, so that one search serves many rows; no further, so that a search
// that starts at a later row (a part of a large content) stays near it.
constexpr std::size_t kMarkRowsAhead = 64;

// The first row from `row` on that holds byte k of the mark anywhere, or a
// row past those that `row`'s candidates reach before which none does;
// found by one forward search per byte, since rows only move forward.
std::size_t next_row_with_mark(RevisionSearch& search, std::size_t k, std::size_t row) {
  std::size_t& found = search.rows_with_mark[k];
  std::size_t& searched = search.mark_rows_searched[k];  // the rows before it are searched
  if (found >= row && found < searched) return found;
  if (searched > row + kRowsReached) return searched;  // none from `row` up to it
  const Content content = search.content;
  std::array<std::uint8_t, kBlockSize> scratch;
  const std::size_t limit = row + kRowsReached + 1 + kMarkRowsAhead;
  std::size_t at = std::max(row, searched);
  for (; at < limit && row_start(at) < content.size(); ++at) {
    const block_mask::Block block =
        block_mask::load(block_mask::padded_copy(content, row_start(at), scratch, kPastTheEnd));
    if (block_mask::any(mark_byte_lanes(block, k))) {
      found = at;
      searched = at + 1;
      return found;
    }
  }
  searched = std::max(searched, at);
  found = searched;
  return searched;
}

// Whether every byte of the mark lies somewhere in the rows that the row's
// candidates reach through spare blocks; if one does not, none of them can
// qualify that way.
bool mark_within_reach(RevisionSearch& search, std::size_t row) {
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    if (next_row_with_mark(search, k, row) > row + kRowsReached) return false;
  }
  return true;
}

Mask mark_through_spares(RevisionSearch& search, std::size_t row, Mask candidates) {
  if (candidates == 0) return 0;
  // The lanes that run into the row after need the rows from the next one
  // on; taking this row's too makes the test wider, never wrong.
  std::array<Mask, 4> here{};
  std::array<Mask, 4> next{};
  for (std::size_t j = 0; j <= kRowsReached; ++j) {
    const std::array<Mask, 4>& marks = row_marks(search, row + j);
    for (std::size_t k = 0; k < kProgramMark.size(); ++k) (j < kRowsReached ? here : next)[k] |= marks[k];
  }
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    candidates &= block_mask::ahead(here[k], here[k] | next[k], kProgramMarkAt + k);
  }
  return candidates;
}

// Bytes read from a row's start: its positions and their first 15 bytes.
constexpr std::size_t kRowReach = kBlockSize + kMarkWindow;

// What the bytes from a spare block start on come to for a first string
// that reaches it first: walked once for every candidate before it, under
// the loosest limits of any (the window from the block's start, the whole
// buffer), which make a string that does not end here end for none.
const RevisionStringEnd& string_end_after(RevisionSearch& search, std::size_t spare) {
  RevisionStringEnd& end = search.first_string_rest;
  if (end.stop == spare) return end;
  end = RevisionStringEnd{spare};
  Collected collected;
  std::size_t at = spare + kSpareBlockSize;
  end.complete = collect_string(search, spare, at, collected);
  end.terminator = at - 1;
  end.length = collected.length;
  return end;
}

// The first stop of a first string from `p` on: the last one found when it
// lies ahead still, as it does for the candidates before it.
std::size_t first_stop(RevisionSearch& search, std::size_t p, std::size_t limit) {
  if (search.stop_from <= p && p <= search.stop && search.stop < limit) return search.stop;
  const std::size_t stop = next_event(search, p, limit);
  if (stop < limit) {
    search.stop_from = p;
    search.stop = stop;
  }
  return stop;
}

// How many of the `length` bytes at `p` are those of the second string at
// `second`, ignoring case, before the first that is not, for candidates
// taken in order before the same second string. The candidate that matched
// furthest tells how a later one within its match starts: like the second
// string from the shift between them, which the second string matches
// itself for a known length. So most bytes of the text are compared once,
// however many candidates share them.
std::size_t second_string_match(RevisionSearch& search, std::size_t p, std::size_t second, std::size_t length) {
  const Content content = search.content;
  RevisionPrefixMatch& match = search.prefix_match;
  std::size_t matched = 0;
  if (match.second != second) {
    match = RevisionPrefixMatch{second, p, p};
  } else if (match.start < p && p < match.reach) {
    const std::size_t shift = p - match.start;
    const std::size_t known = match.reach - p;
    if (match.shift != shift) {
      match.shift = shift;
      match.shifted_match = common_prefix(content, second, second + shift, length - shift);
    }
    if (match.shifted_match < known) return match.shifted_match;
    matched = known;
  }
  matched += common_prefix(content, p + matched, second + matched, length - matched);
  if (p + matched >= match.reach) {
    match.start = p;
    match.reach = p + matched;
  }
  return matched;
}

// Lanes of the row from `at` for the positions `from` to `to`, both
// included and clamped to the row; none if to < from.
Mask lanes_between(std::size_t at, std::size_t from, std::size_t to) {
  if (to < at || to < from || from >= at + kBlockSize) return 0;
  const std::size_t low = from > at ? from - at : 0;
  const std::size_t high = std::min(to - at, kBlockSize - 1);
  return block_mask::lanes_from_to(low, high);
}

// The last spare block start from `from` to `to` with no 0 byte before it
// that a candidate's first string can stop at; `from` if there is none. The
// 0 byte of a spare block's first bytes is not one: no candidate starts
// between the block's start and it.
std::size_t last_spare_before_zero(RevisionSearch& search, std::size_t from, std::size_t to) {
  std::size_t last = from;
  Mask spares_before = 0;
  for (std::size_t row = row_of(from); row_start(row) <= to; ++row) {
    const RevisionRowMasks& masks = row_masks(search, row);
    const Mask range = lanes_between(row_start(row), from, to);
    const Mask spare_zeros = block_mask::ahead(spares_before, masks.spares, kBlockSize - 2);
    spares_before = masks.spares;
    const Mask zeros = masks.zeros & ~spare_zeros & range;
    const Mask before_zero = zeros == 0 ? range : block_mask::lanes_below(block_mask::lowest_lane(zeros)) & range;
    const Mask spares = masks.spares & before_zero;
    if (spares != 0) last = row_start(row) + (kBlockSize - 1 - static_cast<std::size_t>(std::countl_zero(spares)));
    if (zeros != 0) break;
  }
  return last;
}

// Whether the candidate at `p`, whose strings meet a spare block, is worth
// walking: where its strings end and how long they are, and where it lands
// after a spare block, the mark's bytes, may rule it out (`plain_mark`: the
// row's test found the mark among its window bytes 11 to 14, with no spare
// block before them). What this tells of the candidates after it is left in
// `search.ruling`.
bool worth_walking(RevisionSearch& search, std::size_t p, bool plain_mark) {
  const Content content = search.content;
  RevisionRuling& ruling = search.ruling;
  const std::size_t window_end = std::min(content.size(), p + kWindowSize);
  // A first string stops within the buffer's room, at a 0 byte or a spare
  // block start.
  const std::size_t room_end = std::min(content.size(), p + kCollectionSize);
  const std::size_t stop = first_stop(search, p, room_end);
  if (stop >= room_end) return false;
  const bool plain_first = content[stop] == 0;
  std::size_t first_end = stop;
  std::size_t ends_before = stop + 1;
  ruling = RevisionRuling{p, stop};
  bool direct_rest = false;  // the bytes after the spare block run to the terminator
  if (!plain_first) {
    const RevisionStringEnd& rest = string_end_after(search, stop);
    if (!rest.complete) return false;
    first_end = rest.terminator;
    ends_before = stop + rest.length;
    // Later candidates whose first stop is a spare block start from which
    // they land before that 0 byte walk on as this one does.
    direct_rest = rest.length == first_end - (stop + kSpareBlockSize) + 1;
    if (direct_rest && first_end > stop + kSpareBlockSize) {
      ruling.last = last_spare_before_zero(search, stop, first_end - kSpareBlockSize);
    }
  }
  // The first strings of the candidates after this one that are ruled on
  // with it are shorter.
  const RevisionSecondString& second = second_string(search, first_end + 1, ends_before - p);
  if (!second.complete || second.length == 1 || second.first != 'R') return false;
  // Lengths: both strings and their terminators in the buffer, the second
  // no longer than the first, and both within the window.
  ruling.lowest =
      std::max(ends_before + second.length > kCollectionSize ? ends_before + second.length - kCollectionSize : 0,
               second.terminator + 1 > kWindowSize ? second.terminator + 1 - kWindowSize : 0);
  ruling.highest = ends_before >= second.length ? ends_before - second.length : 0;
  if (ends_before < second.length) ruling.lowest = ruling.highest + 1;
  if (p < ruling.lowest || p > ruling.highest || second.terminator >= window_end) return false;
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

// Lanes of a block whose bytes are `wanted`, ignoring case.
block_mask::Lanes lanes_equal_to(const block_mask::Block& block, std::uint8_t wanted) {
  const std::uint8_t folded = fold_ascii(wanted);
  return folded >= 'a' && folded <= 'z' ? block_mask::equal_letter(block, folded) : block_mask::equal(block, wanted);
}

// The lanes of the row from `at` whose byte `k` on is that of the second
// string at `second`, ignoring case; all where a block would run past the
// content's end.
Mask lanes_with_byte_of(Content content, std::size_t at, std::size_t second, std::size_t k) {
  if (content.size() - at < k + kBlockSize) return ~Mask{0};
  return block_mask::mask_of(lanes_equal_to(block_mask::load(content.data() + at + k), content[second + k]));
}

// The lanes of the row from `at` that `ruling` rules out.
Mask ruled_out(std::size_t at, const RevisionRuling& ruling) {
  const std::size_t p = ruling.decided;
  if (ruling.last < at || p == RevisionRuling{}.decided || ruling.last <= p) return 0;
  const Mask after = lanes_between(at, p + 1, ruling.last);
  return after & ~lanes_between(at, ruling.lowest, ruling.highest);
}

// The events (0 bytes and spare block starts) of the rows from one on, as
// far as the strings of a group from one of its positions reach without a
// spare block: a first string stops within 256 bytes, and the second after
// it holds at most 128 with its terminator, so into the seventh row. Rows
// are fetched from the ring as they are first asked for.
class EventWindow {
 public:
  EventWindow(RevisionSearch& search, std::size_t row) : search_(search), row_(row), at_(row_start(row)) {}

  // The same past the window.
  std::size_t next_far(std::size_t from, std::size_t limit) { return next_event(search_, from, limit); }

  // The first event from `from` on before `limit` (at most 7 rows from the
  // first row's start), or `limit`.
  std::size_t next(std::size_t from, std::size_t limit) {
    std::size_t r = (from - at_) / kBlockSize;
    Mask events = of(r) & ~block_mask::lanes_below((from - at_) % kBlockSize);
    while (events == 0) {
      if (at_ + ++r * kBlockSize >= limit) return limit;
      events = of(r);
    }
    return std::min(limit, at_ + r * kBlockSize + block_mask::lowest_lane(events));
  }

 private:
  Mask of(std::size_t r) {
    for (; fetched_ <= r; ++fetched_) events_[fetched_] = row_masks(search_, row_ + fetched_).events;
    return events_[r];
  }

  RevisionSearch& search_;
  std::size_t row_;
  std::size_t at_;
  std::array<Mask, 7> events_{};
  std::size_t fetched_ = 0;
};

// The group of the candidates from `p`, in the window's first row, on that
// share its first string's stop (see RevisionGroup).
void build_group(EventWindow& events, Content content, std::size_t p, RevisionGroup& group) {
  group.from = p;
  group.kind = RevisionGroupKind::fails;
  // A first string stops within the buffer's room. Where p's holds no stop,
  // the candidates whose rooms lie before the next stop (or the content's
  // end) hold none either.
  const std::size_t room_end = std::min(content.size(), p + kCollectionSize);
  const std::size_t stop = events.next(p, room_end);
  if (stop == room_end) {
    const std::size_t searched_end = std::min(content.size(), p + kWindowSize);
    const std::size_t next = events.next_far(room_end, searched_end);
    group.end = next == content.size() ? next : std::max(p + 1, next - (kCollectionSize - 1));
    return;
  }
  group.end = stop;
  if (content[stop] != 0) {
    group.kind = RevisionGroupKind::walk;
    return;
  }
  // The second string is no longer than p's first string, and both fit the
  // buffer with their terminators; later candidates' first strings are
  // shorter.
  const std::size_t longest = std::min(stop - p, (kCollectionSize - 2) / 2);
  const std::size_t searched_second_end = std::min(content.size(), stop + 1 + longest + 1);
  static_assert(kBlockSize - 1 + kCollectionSize + kCollectionSize / 2 <= 7 * kBlockSize);
  const std::size_t terminator = events.next(stop + 1, searched_second_end);
  if (terminator == searched_second_end) return;
  if (content[terminator] != 0) {
    group.kind = RevisionGroupKind::walk;
    return;
  }
  const std::size_t second_length = terminator - (stop + 1);
  if (second_length == 0 || content[stop + 1] != 'R') return;
  group.kind = RevisionGroupKind::plain;
  group.second = stop + 1;
  group.second_length = second_length;
  group.terminator = terminator;
  group.differs_at = RevisionGroup{}.differs_at;
  // Both strings in the buffer; the second no longer than the first; the
  // mark's bytes among those collected.
  group.lowest = terminator >= kCollectionSize - 1 ? terminator - (kCollectionSize - 1) : 0;
  group.highest = std::min(stop - second_length, terminator - (kMarkWindow - 1));
}

// The first of `candidates`, lanes of the row from `at` in the plain group,
// that qualifies; its pair is written. Where a candidate differs from the
// second string first is a test for those after it (until one does, its
// middle byte). The mark is tested last: its bytes are the candidate's own.
// Inlined where rows call it: most calls are a test or two.
[[gnu::always_inline]] inline bool decide_plain_group(RevisionSearch& search, RevisionGroup& group, std::size_t at,
                                                      Mask candidates) {
  const Content content = search.content;
  const std::size_t length = group.second_length;
  // Their lengths, then where one differed and the second string's last
  // byte (until one differed, its middle byte, after the last): the row's
  // bytes there are all that is read until one passes.
  const bool differed = group.differs_at < length;
  const std::size_t tested[2] = {differed ? group.differs_at : length - 1, differed ? length - 1 : length / 2};
  Mask open = candidates & lanes_between(at, group.lowest, group.highest);
  if (open != 0 && block_mask::without_lowest(open) == 0) {
    // One candidate: its two bytes, where the block tests would load 64.
    const std::size_t p = at + block_mask::lowest_lane(open);
    for (const std::size_t k : tested) {
      if (fold_ascii(content[p + k]) != fold_ascii(content[group.second + k])) return false;
    }
  } else {
    for (const std::size_t k : tested) {
      if (open != 0) open &= lanes_with_byte_of(content, at, group.second, k);
    }
  }
  while (open != 0) {
    const std::size_t p = at + block_mask::lowest_lane(open);
    open = block_mask::without_lowest(open);
    const std::size_t matched = second_string_match(search, p, group.second, length);
    if (matched == length) {
      if (!mark_lies_at(content, p + kProgramMarkAt)) continue;
      search.pair_length = group.terminator + 1 - p;
      std::memcpy(search.pair.data(), content.data() + p, search.pair_length);
      return true;
    }
    group.differs_at = matched;
    if (open != 0) open &= lanes_with_byte_of(content, at, group.second, matched);
  }
  return false;
}

// Decides the candidates of `left`, lanes of the row, in order a group at a
// time, until one qualifies (true) or the lowest left meets a spare block
// (and is left in `left`). `marked` holds those with the mark at their
// window bytes 11 to 14.
bool decide_groups(RevisionSearch& search, std::size_t row, Mask& left, Mask marked) {
  const std::size_t at = row_start(row);
  RevisionGroup& group = search.group;
  EventWindow events(search, row);
  bool found = false;
  while (left != 0 && !found) {
    const std::size_t p = at + block_mask::lowest_lane(left);
    if (p < group.from || p >= group.end) build_group(events, search.content, p, group);
    if (group.kind == RevisionGroupKind::walk) break;
    const Mask covered = left & block_mask::lanes_below(group.end - at);
    left &= ~covered;
    found = group.kind == RevisionGroupKind::plain && decide_plain_group(search, group, at, covered & marked);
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
[[gnu::noinline]] bool walk_lowest(RevisionSearch& search, std::size_t row, Mask& left, Mask plain,
                                   ThroughCandidates& through) {
  const Content content = search.content;
  const std::size_t at = row_start(row);
  const std::size_t lane = block_mask::lowest_lane(left);
  const std::size_t p = at + lane;
  left = block_mask::without_lowest(left);
  const std::size_t decided = search.ruling.decided;
  const bool worth = worth_walking(search, p, (plain >> lane & 1) != 0);
  if (search.ruling.decided != decided) left &= ~ruled_out(at, search.ruling);
  if (!worth) return false;
  if ((plain >> lane & 1) == 0) {
    if (!through.marks_known) {
      through.marked = mark_through_spares(search, row, through.lanes);
      through.marks_known = true;
    }
    if ((through.marked >> lane & 1) == 0) return false;
  }
  const auto collected = qualifying_pair(search, p);
  if (!collected) return false;
  for (std::size_t r = 0; r < collected->run_count; ++r) {
    const Run& run = collected->runs[r];
    std::memcpy(search.pair.data() + search.pair_length, content.data() + run.start, run.length);
    search.pair_length += run.length;
  }
  return true;
}

// The candidates of the row from `at` whose bytes (kRowReach of them,
// padded past the content's end) start at `bytes` that can qualify, in the
// order of their positions, until one does. True when one does. `lanes_of`
// tests the row's bytes (see NarrowLanes).
template <typename LanesOf>
bool examine_candidates(RevisionSearch& search, std::size_t row, const std::uint8_t* bytes, Mask candidates,
                        LanesOf lanes_of) {
  const Content content = search.content;
  const std::size_t at = row_start(row);
  candidates &= block_mask::lanes_below(content.size() - at);
  // A row of candidates all in the group of one before them (groups are
  // built from candidates of earlier rows): most fail on their lengths or
  // the second string's last byte.
  const RevisionGroup& group = search.group;
  if (group.kind != RevisionGroupKind::walk && at < group.end &&
      (candidates & ~block_mask::lanes_below(group.end - at)) == 0) {
    return group.kind == RevisionGroupKind::plain && decide_plain_group(search, search.group, at, candidates);
  }
  // The mark's first byte, the most telling, before the rest; spare blocks
  // start with FF, so where none lies among the candidates' bytes 2 to 14,
  // none starts there either.
  const Mask spaced = lanes_of.value(bytes + kProgramMarkAt, ' ');
  const bool ffs = lanes_of.any_ff(bytes);
  if (!ffs && (candidates & spaced) == 0) return false;
  // Candidates that a decided one before them rules out are done.
  if (search.ruling.last >= at) candidates &= ~ruled_out(at, search.ruling);
  if (candidates == 0) return false;
  const bool any_spaced = (candidates & spaced) != 0;
  if (!ffs && !any_spaced) return false;
  Mask marked = 0;  // with the mark at their window bytes 11 to 14
  if (any_spaced) marked = candidates & spaced & lanes_of.mark_after_space(bytes + kProgramMarkAt + 1);
  // Without the mark there, only candidates through spare blocks are left,
  // and they need the mark's bytes within reach.
  if (marked == 0 && (!ffs || !mark_within_reach(search, row))) return false;
  // The rows' spare block starts tell which candidates meet one among their
  // bytes 2 to 14: FF bytes alone, however many, may start none.
  Mask spares_ahead = 0;
  if (ffs) {
    const Mask spares = row_masks(search, row).spares;
    const Mask next_spares = row_masks(search, row + 1).spares;
    spares_ahead = block_mask::any_ahead<2, kMarkWindow - 1>(spares, next_spares);
  }
  const Mask plain = marked & ~spares_ahead;
  // Candidates through spare blocks need the mark's bytes within reach, and
  // before their walk, at the lanes those blocks take them to.
  const Mask through_lanes = candidates & spares_ahead;
  const Mask through = through_lanes != 0 && (marked == 0 || mark_within_reach(search, row)) ? through_lanes : 0;
  Mask left = plain | through;
  ThroughCandidates through_candidates{through};
  while (left != 0) {
    if (decide_groups(search, row, left, marked)) return true;
    if (left != 0 && walk_lowest(search, row, left, plain, through_candidates)) return true;
  }
  return false;
}

// The name for a qualifying pair: model_second_tail, in 8-bit text.
std::string revision_name(std::span<const std::uint8_t> strings, ModelLookup lookup) {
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

// The lanes of a row that hold an "R" followed by a digit, and the byte
// tests of examine_candidates: the lanes of 64 bytes that hold a value,
// whether an FF lies among the row's candidates' bytes 2 to 14, and the
// lanes where the mark's letters after its " " start.
struct NarrowLanes {
  Mask candidates(const std::uint8_t* bytes) const {
    return block_mask::mask_of(block_scan::digit_after_at(bytes, 'R'));
  }
  Mask value(const std::uint8_t* bytes, std::uint8_t value) const { return block_scan::value_lanes(bytes, value); }
  bool any_ff(const std::uint8_t* bytes) const {
    return block_mask::any(block_mask::equal(block_mask::load(bytes + 2), 0xFF) |
                           block_mask::equal(block_mask::load(bytes + kMarkWindow - 1), 0xFF));
  }
  Mask mark_after_space(const std::uint8_t* bytes) const {
    block_mask::Lanes lanes =
        block_mask::equal_letter(block_mask::load(bytes), static_cast<std::uint8_t>(kProgramMark[1]));
    for (std::size_t k = 2; k < kProgramMark.size(); ++k) {
      lanes =
          lanes & block_mask::equal_letter(block_mask::load(bytes + k - 1), static_cast<std::uint8_t>(kProgramMark[k]));
    }
    return block_mask::mask_of(lanes);
  }
};

// The same in wide vectors.
struct WideLanes {
  [[FIRMNAME_WIDE_CODE]] Mask candidates(const std::uint8_t* bytes) const {
    return block_scan::digit_after_lanes_wide(bytes, 'R');
  }
  [[FIRMNAME_WIDE_CODE]] Mask value(const std::uint8_t* bytes, std::uint8_t value) const {
    return block_scan::value_lanes_wide(bytes, value);
  }
  [[FIRMNAME_WIDE_CODE]] bool any_ff(const std::uint8_t* bytes) const {
    return (value(bytes + 2, 0xFF) | value(bytes + kMarkWindow - 1, 0xFF)) != 0;
  }
  [[FIRMNAME_WIDE_CODE]] Mask mark_after_space(const std::uint8_t* bytes) const {
    Mask lanes = ~Mask{0};
    for (std::size_t k = 1; k < kProgramMark.size(); ++k) {
      lanes &= block_scan::letter_lanes_wide(bytes + k - 1, static_cast<std::uint8_t>(kProgramMark[k]));
    }
    return lanes;
  }
};

// Examines the rows from search.next_row on whose bytes lie in the content
// before `in_content`, and moves next_row past them; true once a pair is
// found. Most rows of most contents hold no candidate, in long stretches.
template <typename LanesOf>
inline bool examine_rows(RevisionSearch& search, std::size_t in_content, LanesOf lanes_of) {
  const Content content = search.content;
  std::size_t row = search.next_row;
  std::size_t at = row_start(row);
  while (at < in_content) {
    const std::uint8_t* const bytes = content.data() + at;
    const Mask candidates = lanes_of.candidates(bytes);
    if (candidates == 0) {
      // From the next row: this one holds none.
      const std::size_t next =
          block_scan::next_block_with_digit_after(content.data(), at + kBlockSize, in_content, 'R');
      row += (next - at) / kBlockSize;
      at = next;
      continue;
    }
    if (examine_candidates(search, row, bytes, candidates, lanes_of)) return true;
    at += kBlockSize;
    ++row;
  }
  search.next_row = row;
  return false;
}

// With every step inlined: most of the scan's time is spent here. The
// same in wide vectors, in code of their own.
[[gnu::flatten]] bool examine_rows_narrow(RevisionSearch& search, std::size_t in_content) {
  return examine_rows(search, in_content, NarrowLanes{});
}

[[FIRMNAME_WIDE_CODE, gnu::flatten]] bool examine_rows_wide(RevisionSearch& search, std::size_t in_content) {
  return examine_rows(search, in_content, WideLanes{});
}

}  // namespace

RevisionSearch start_revision_search(Content content, std::size_t from) {
  RevisionSearch search;
  search.content = content;
  if (from > kRevisionScanStart) search.next_row = row_of(from + kBlockSize - 1);
  search.done = row_start(search.next_row) >= content.size();
  return search;
}

bool continue_revision_search(RevisionSearch& search, std::size_t end) {
  if (search.done) return search.pair_length != 0;
  const Content content = search.content;
  const std::size_t stop = std::min(end, content.size());
  // Rows whose bytes lie in the content, then the rest, padded.
  const std::size_t in_content = content.size() >= kRowReach ? std::min(stop, content.size() - kRowReach + 1) : 0;
  if (block_scan::has_wide_vectors() ? examine_rows_wide(search, in_content)
                                     : examine_rows_narrow(search, in_content)) {
    search.done = true;
    return true;
  }
  std::size_t row = search.next_row;
  std::array<std::uint8_t, kRowReach> scratch;
  for (std::size_t at = row_start(row); at < stop; at += kBlockSize, ++row) {
    const std::uint8_t* const bytes = block_mask::padded_copy(content, at, scratch, kPastTheEnd);
    const Mask candidates = NarrowLanes{}.candidates(bytes);
    if (candidates != 0 && examine_candidates(search, row, bytes, candidates, NarrowLanes{})) {
      search.done = true;
      return true;
    }
  }
  search.next_row = row;
  search.done = row_start(row) >= content.size();
  return false;
}

RevisionOutcome write_revision_name(const RevisionSearch& search, NameBuffer& out, ModelLookup lookup) {
  clear(out);
  if (search.pair_length == 0) return RevisionOutcome::not_found;
  const std::string name = revision_name({search.pair.data(), search.pair_length}, lookup);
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
