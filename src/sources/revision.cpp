#include "sources/revision.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace firmname {

namespace {

// A candidate starts at an "R"; its strings are collected from the window
// of bytes that starts there into a buffer of limited size, leaving out
// spare blocks (64 bytes that start FF FF 00 FF FF FF).
constexpr std::size_t kWindowSize = 512;
constexpr std::size_t kCollectionSize = 256;
constexpr std::string_view kSpareBlockStart("\xFF\xFF\x00\xFF\xFF\xFF", 6);
constexpr std::size_t kSpareBlockSize = 64;
// Where the spare block pattern has its 0 byte.
constexpr std::size_t kSpareBlockZeroAt = 2;

// Collected bytes 11 to 14 (ASCII letters in either case), and the tail of
// the name starting at byte 12.
constexpr std::string_view kProgramMark = " prg";
constexpr std::size_t kProgramMarkAt = 11;
constexpr std::size_t kTailAt = 12;

constexpr std::size_t kMaxLookedUpRegionCode = 2;
constexpr std::string_view kUnknownModel = "UNK_";
constexpr std::size_t kMaxName = NameBuffer::kMaxWideLength;

std::uint8_t fold_ascii(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte; }

// The 0 bytes the candidates' windows reach, found by one forward search:
// candidates only move forward, so no byte is searched twice and a
// candidate learns where its strings end without stepping through them.
struct ZeroFinder {
  Content content;
  std::vector<std::size_t> zeros;  // every 0 byte in [searched_from, searched_to), ascending, from `first`
  std::size_t first = 0;
  std::size_t searched_from = 0;
  std::size_t searched_to = 0;
};

// A new candidate at `p`: queries from now on start at `p` or later.
void start_candidate(ZeroFinder& finder, std::size_t p) {
  if (p >= finder.searched_to) {
    finder.zeros.clear();
    finder.first = 0;
    finder.searched_to = p;
  } else {
    while (finder.first < finder.zeros.size() && finder.zeros[finder.first] < p) ++finder.first;
    if (finder.first > kWindowSize) {
      finder.zeros.erase(finder.zeros.begin(), finder.zeros.begin() + static_cast<std::ptrdiff_t>(finder.first));
      finder.first = 0;
    }
  }
  finder.searched_from = p;
}

// The first 0 byte at or after `from` (not before the current candidate)
// and before `limit`.
std::optional<std::size_t> next_zero(ZeroFinder& finder, std::size_t from, std::size_t limit) {
  const auto known = std::lower_bound(finder.zeros.begin() + static_cast<std::ptrdiff_t>(finder.first),
                                      finder.zeros.end(), from);
  if (known != finder.zeros.end()) {
    if (*known < limit) return *known;
    return std::nullopt;
  }
  while (finder.searched_to < limit) {
    const std::uint8_t* begin = finder.content.data() + finder.searched_to;
    const void* hit = std::memchr(begin, 0, limit - finder.searched_to);
    if (hit == nullptr) {
      finder.searched_to = limit;
      return std::nullopt;
    }
    const auto zero = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - finder.content.data());
    finder.zeros.push_back(zero);
    finder.searched_to = zero + 1;
    if (zero >= from) return zero;
  }
  return std::nullopt;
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
bool collect_string(Content content, std::size_t p, std::size_t& at, Collected& collected, ZeroFinder& zeros) {
  const std::size_t window_end = std::min(content.size(), p + kWindowSize);
  for (;;) {
    if (at >= window_end || collected.length >= kCollectionSize) return false;
    const auto zero = next_zero(zeros, at, window_end);
    if (!zero) return false;
    // Up to that 0 the bytes are taken one by one: a spare block holds a 0
    // of its own, so the only one that can lie on the way is the one
    // around this 0.
    const bool spare = *zero >= at + kSpareBlockZeroAt &&
                       bytes_at(content, *zero - kSpareBlockZeroAt, kSpareBlockStart);
    const std::size_t run_end = spare ? *zero - kSpareBlockZeroAt : *zero + 1;
    const std::size_t length = run_end - at;
    // The string's terminator must still fit; the spare block is only
    // reached with room left in the buffer.
    if (spare ? collected.length + length >= kCollectionSize : collected.length + length > kCollectionSize) {
      return false;
    }
    if (length != 0) collected.runs[collected.run_count++] = {at, length};
    collected.length += length;
    if (!spare) {
      at = *zero + 1;
      return true;
    }
    at = run_end + kSpareBlockSize;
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

// Which candidates need the general walk. Collected bytes 11 to 14 must be
// the mark. Collection takes one byte per window byte, terminators
// included, until a spare block is skipped, and a spare block starts with
// FF: so with no FF among the window's first 15 bytes, collected bytes 11
// to 14 are the window's (or fewer than 15 are collected, which fails as
// well), and a window without the mark there cannot qualify.
constexpr std::size_t kMarkWindow = kProgramMarkAt + kProgramMark.size();

// The bit set on a byte before it is compared with the mark's byte: for a
// letter, the case bit, so that either case matches (the same as folding,
// without a branch).
constexpr std::array<std::uint8_t, kProgramMark.size()> kMarkFold = {0, 0x20, 0x20, 0x20};

bool is_mark_byte(std::uint8_t byte, std::size_t k) {
  return (byte | kMarkFold[k]) == static_cast<std::uint8_t>(kProgramMark[k]);
}

// One position, near the content's end.
bool needs_walk(Content content, std::size_t p) {
  const auto second = byte_at(content, p + 1);
  if (content[p] != 'R' || !second || !is_digit(*second)) return false;
  if (p + kMarkWindow > content.size()) return true;
  bool mark = true;
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    mark = mark && is_mark_byte(content[p + kProgramMarkAt + k], k);
  }
  const auto window = content.subspan(p, kMarkWindow);
  return mark || std::find(window.begin(), window.end(), 0xFF) != window.end();
}

// Positions tested at once by block_needs_walk, and the bytes it reads.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kBlockReach = kBlock + kMarkWindow - 1;

// needs_walk for the kBlock positions from `at`, into `walk`; true when any
// needs it. Each test is one simple loop over all positions without a
// branch, which the compiler runs on many positions at once, so a content
// dense in "R" costs a fixed amount per byte.
bool block_needs_walk(const std::uint8_t* at, std::array<std::uint8_t, kBlock>& walk) {
  std::array<std::uint8_t, kBlock> candidate;
  std::uint8_t any_candidate = 0;
  for (std::size_t j = 0; j < kBlock; ++j) {
    candidate[j] = (at[j] == 'R') & (static_cast<std::uint8_t>(at[j + 1] - '0') < 10);
    any_candidate |= candidate[j];
  }
  // Most blocks of most contents hold none.
  if (any_candidate == 0) return false;

  std::array<std::uint8_t, kBlock> mark;
  mark.fill(1);
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    const std::uint8_t* const column = at + kProgramMarkAt + k;
    for (std::size_t j = 0; j < kBlock; ++j) mark[j] &= is_mark_byte(column[j], k);
  }
  std::array<std::uint8_t, kBlockReach> is_ff;
  for (std::size_t i = 0; i < kBlockReach; ++i) is_ff[i] = at[i] == 0xFF;
  std::uint8_t any = 0;
  for (std::size_t j = 0; j < kBlock; ++j) {
    // Written per position over its window (not per window byte over all
    // positions), which is the form the compiler runs in parallel.
    std::uint8_t ff_in_window = 0;
    for (std::size_t k = 0; k < kMarkWindow; ++k) ff_in_window |= is_ff[j + k];
    walk[j] = candidate[j] & (mark[j] | ff_in_window);
    any |= walk[j];
  }
  return any != 0;
}

// The pair of strings at `p`, if it qualifies; the tests fail as early as
// they can, and none steps through more than the strings' bytes once.
std::optional<Collected> qualifying_pair(Content content, std::size_t p, ZeroFinder& zeros) {
  start_candidate(zeros, p);
  Collected collected;
  std::size_t at = p;
  if (!collect_string(content, p, at, collected, zeros)) return std::nullopt;
  const std::size_t first_length = collected.length - 1;
  // A first string of 11 to 14 characters puts its terminator among the
  // mark's bytes; a shorter one leaves them to the second string.
  if (first_length >= kProgramMarkAt) {
    if (!has_program_mark(content, collected)) return std::nullopt;
  }
  const std::size_t second_start = collected.length;
  if (!collect_string(content, p, at, collected, zeros)) return std::nullopt;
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

// The first qualifying pair from the scan start on: whole blocks of
// positions first, then the last few one by one.
std::optional<Collected> first_qualifying_pair(Content content) {
  ZeroFinder zeros;
  zeros.content = content;
  std::size_t p = kRevisionScanStart;
  std::array<std::uint8_t, kBlock> walk;
  for (; content.size() - p >= kBlockReach; p += kBlock) {
    if (!block_needs_walk(content.data() + p, walk)) continue;
    for (std::size_t j = 0; j < kBlock; ++j) {
      if (walk[j] == 0) continue;
      if (auto collected = qualifying_pair(content, p + j, zeros)) return collected;
    }
  }
  for (; p < content.size(); ++p) {
    if (!needs_walk(content, p)) continue;
    if (auto collected = qualifying_pair(content, p, zeros)) return collected;
  }
  return std::nullopt;
}

}  // namespace

RevisionOutcome scan_revision_name(Content content, NameBuffer& out, ModelLookup lookup) {
  clear(out);
  if (content.size() <= kRevisionScanStart) return RevisionOutcome::not_found;
  const auto collected = first_qualifying_pair(content);
  if (!collected) return RevisionOutcome::not_found;
  std::array<std::uint8_t, kCollectionSize> strings{};
  std::size_t length = 0;
  for (std::size_t r = 0; r < collected->run_count; ++r) {
    const Run& run = collected->runs[r];
    std::memcpy(strings.data() + length, content.data() + run.start, run.length);
    length += run.length;
  }
  const std::string name = revision_name({strings.data(), length}, lookup);
  if (name.size() > kMaxName ||
      !append_ansi(out, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()})) {
    clear(out);
    return RevisionOutcome::does_not_fit;
  }
  return RevisionOutcome::found;
}

}  // namespace firmname
