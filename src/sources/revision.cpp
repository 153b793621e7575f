#include "sources/revision.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/block_mask.h"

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

constexpr std::size_t kMaxLookedUpRegionCode = 2;
constexpr std::string_view kUnknownModel = "UNK_";
constexpr std::size_t kMaxName = NameBuffer::kMaxWideLength;

std::uint8_t fold_ascii(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte; }

// Which row of positions from the scan start holds `position`, and where
// that row starts.
std::size_t row_of(std::size_t position) { return (position - kRevisionScanStart) / kBlockSize; }
std::size_t row_start(std::size_t row) { return kRevisionScanStart + row * kBlockSize; }

// Fills the blocks read past the content's end: neither 0 nor FF, nor
// anything a candidate's first bytes are compared with.
constexpr std::uint8_t kPastTheEnd = 0x01;

// The 0 bytes and spare block starts of a row, from the ring when it holds
// them. A spare block start needs the pattern's six bytes, which may run
// into the next row, so two rows are read.
const RevisionRowMasks& row_masks(RevisionSearch& search, std::size_t row) {
  RevisionRowMasks& masks = search.rows[row % search.rows.size()];
  if (masks.row == row) return masks;
  masks = RevisionRowMasks{row};
  const Content content = search.content;
  const std::size_t at = row_start(row);
  if (at >= content.size()) return masks;
  std::array<std::uint8_t, 2 * kBlockSize> scratch;
  const std::uint8_t* const bytes = block_mask::padded_copy(content, at, scratch, kPastTheEnd);
  const block_mask::Block here = block_mask::load(bytes);
  const block_mask::Block next = block_mask::load(bytes + kBlockSize);
  const Mask zeros = block_mask::equal(here, 0);
  const Mask next_zeros = block_mask::equal(next, 0);
  const Mask ffs = block_mask::equal(here, 0xFF);
  const Mask next_ffs = block_mask::equal(next, 0xFF);
  Mask spares = ~Mask{0};
  for (std::size_t k = 0; k < kSpareBlockStart.size(); ++k) {
    spares &= kSpareBlockStart[k] == 0 ? block_mask::ahead(zeros, next_zeros, k) : block_mask::ahead(ffs, next_ffs, k);
  }
  masks.zeros = zeros;
  masks.spares = spares;
  return masks;
}

// The first position from `from` on, before `limit`, that holds a 0 byte or
// starts a spare block (`spare` tells which); `limit` if there is none. A
// 0 byte inside a spare block is found only if `from` lies past the
// block's start.
std::size_t next_stop(RevisionSearch& search, std::size_t from, std::size_t limit, bool& spare) {
  for (std::size_t row = row_of(from); row_start(row) < limit; ++row) {
    const RevisionRowMasks& masks = row_masks(search, row);
    const std::size_t start = row_start(row);
    const Mask passed = from > start ? block_mask::lanes_below(from - start) : 0;
    const Mask stops = (masks.zeros | masks.spares) & ~passed;
    if (stops == 0) continue;
    const std::size_t lane = block_mask::lowest_lane(stops);
    if (start + lane >= limit) return limit;
    spare = (masks.spares >> lane & 1) != 0;
    return start + lane;
  }
  return limit;
}

// A candidate's collected bytes, as stretches of the content. Each skipped
// spare block ends a stretch, and at most kWindowSize / kSpareBlockSize
// blocks fit the window.
struct Run {
  std::size_t start = 0;
  std::size_t length = 0;
};
struct Collected {
  std::array<Run, kWindowSize / kSpareBlockSize + 2> runs{};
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
    bool spare = false;
    const std::size_t stop = next_stop(search, at, window_end, spare);
    if (stop == window_end) return false;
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

bool has_program_mark(Content content, const Collected& collected) {
  if (collected.length < kProgramMarkAt + kProgramMark.size()) return false;
  Reader reader = reader_at(content, collected, kProgramMarkAt);
  return std::all_of(kProgramMark.begin(), kProgramMark.end(),
                     [&](char c) { return fold_ascii(next_byte(reader)) == static_cast<std::uint8_t>(c); });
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
  if (!collect_string(search, p, at, collected)) return std::nullopt;
  if (first_length < kProgramMarkAt && !has_program_mark(content, collected)) return std::nullopt;
  const std::size_t second_length = collected.length - second_start - 1;
  Reader second_string = reader_at(content, collected, second_start);
  if (second_length == 0 || second_length > first_length || next_byte(second_string) != 'R') {
    return std::nullopt;
  }
  Reader first_string = reader_at(content, collected, 0);
  next_byte(first_string);  // "R" against "R", both as required
  for (std::size_t k = 1; k < second_length; ++k) {
    if (fold_ascii(next_byte(first_string)) != fold_ascii(next_byte(second_string))) return std::nullopt;
  }
  return collected;
}

// A candidate is an "R" and a digit; its collected bytes 11 to 14 must be
// the mark. Collection takes one byte per window byte, terminators
// included, until a spare block is skipped: so where no spare block starts
// among the window's first 15 bytes (none can at the "R" or the digit),
// collected bytes 11 to 14 are the window's (or fewer than 15 are
// collected, which fails as well), and a window without the mark there
// cannot qualify.
constexpr std::size_t kMarkWindow = kProgramMarkAt + kProgramMark.size();

// Bytes read from a row's start: its positions and their first 15 bytes.
constexpr std::size_t kRowReach = kBlockSize + kMarkWindow;

// The row's candidates that can qualify, in the order of their positions,
// until one does. True when one does.
bool search_row(RevisionSearch& search, std::size_t row) {
  const Content content = search.content;
  const std::size_t at = row_start(row);
  std::array<std::uint8_t, kRowReach> scratch;
  const std::uint8_t* const bytes = block_mask::padded_copy(content, at, scratch, kPastTheEnd);
  const Mask candidates = block_mask::equal(block_mask::load(bytes), 'R') &
                          block_mask::digits(block_mask::load(bytes + 1)) &
                          block_mask::lanes_below(content.size() - at);
  // Most rows of most contents hold none.
  if (candidates == 0) return false;
  Mask mark = block_mask::equal(block_mask::load(bytes + kProgramMarkAt), ' ');
  for (std::size_t k = 1; k < kProgramMark.size(); ++k) {
    mark &= block_mask::equal_letter(block_mask::load(bytes + kProgramMarkAt + k),
                                     static_cast<std::uint8_t>(kProgramMark[k]));
  }
  Mask walk = candidates & mark;
  if (walk != candidates) {
    const Mask spares = row_masks(search, row).spares;
    const Mask next_spares = row_masks(search, row + 1).spares;
    walk |= candidates & block_mask::any_ahead<2, kMarkWindow - 1>(spares, next_spares);
  }
  for (; walk != 0; walk = block_mask::without_lowest(walk)) {
    const auto collected = qualifying_pair(search, at + block_mask::lowest_lane(walk));
    if (!collected) continue;
    for (std::size_t r = 0; r < collected->run_count; ++r) {
      const Run& run = collected->runs[r];
      std::memcpy(search.pair.data() + search.pair_length, content.data() + run.start, run.length);
      search.pair_length += run.length;
    }
    return true;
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
  if (underscore != std::string_view::npos && region_code.size() <= kMaxLookedUpRegionCode) {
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

RevisionSearch start_revision_search(Content content) {
  RevisionSearch search;
  search.content = content;
  search.done = content.size() <= kRevisionScanStart;
  return search;
}

bool continue_revision_search(RevisionSearch& search, std::size_t end) {
  while (!search.done) {
    const std::size_t at = row_start(search.next_row);
    if (at >= search.content.size()) {
      search.done = true;
    } else if (at >= end) {
      break;
    } else {
      search.done = search_row(search, search.next_row++);
    }
  }
  return search.pair_length != 0;
}

RevisionOutcome write_revision_name(const RevisionSearch& search, NameBuffer& out, ModelLookup lookup) {
  clear(out);
  if (search.pair_length == 0) return RevisionOutcome::not_found;
  const std::string name = revision_name({search.pair.data(), search.pair_length}, lookup);
  if (name.size() > kMaxName ||
      !append_ansi(out, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()})) {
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
