// The exact check of one candidate: what its two strings collected from
// its window, leaving out spare blocks, are kept in, and the tests a
// qualifying pair passes that read them there; the collecting and the
// check itself are code over V, in revision_candidate_scan.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/check.h"
#include "base/content.h"
#include "base/simd/mask.h"
#include "sources/revision_rows.h"

namespace firmname::revision {

// Both strings and their terminators are collected into a buffer of this
// size; the name's tail starts at collected byte 12.
inline constexpr std::size_t kCollectionSize = 256;
inline constexpr std::size_t kTailAt = 12;
static_assert(kCollectionSize == kRevisionPairMax);

// Without a branch: the bytes compared are the content's, in no pattern.
[[gnu::always_inline]] inline std::uint8_t fold_ascii(std::uint8_t byte) {
  return static_cast<std::uint8_t>(byte | (static_cast<std::uint8_t>(byte - 'A') < 26) << 5);
}

// Whether the mark's bytes lie as they are from `at`, in the content.
[[gnu::always_inline]] inline bool mark_lies_at(Content content, std::size_t at) {
  FIRMNAME_CHECK(at <= content.size() && content.size() - at >= kProgramMark.size());
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    if (fold_ascii(content[at + k]) != static_cast<std::uint8_t>(kProgramMark[k])) return false;
  }
  return true;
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

// Reads collected bytes in order, from byte `index` on.
class CollectedReader {
 public:
  [[gnu::always_inline]] CollectedReader(Content content, const Collected& collected, std::size_t index)
      : collected_(collected), content_(content) {
    FIRMNAME_CHECK(index < collected.length);
    while (index >= collected.runs[run_].length) index -= collected.runs[run_++].length;
    offset_ = index;
  }

  [[gnu::always_inline]] std::uint8_t next() {
    FIRMNAME_CHECK(run_ < collected_.run_count);
    const Run& run = collected_.runs[run_];
    const std::uint8_t byte = content_[run.start + offset_];
    if (++offset_ == run.length) {
      ++run_;
      offset_ = 0;
    }
    return byte;
  }

 private:
  const Collected& collected_;
  Content content_;
  std::size_t run_ = 0;
  std::size_t offset_ = 0;
};

[[gnu::always_inline]] inline bool has_program_mark(Content content, const Collected& collected) {
  if (collected.length < kProgramMarkAt + kProgramMark.size()) return false;
  CollectedReader reader(content, collected, kProgramMarkAt);
  for (const char c : kProgramMark) {
    if (fold_ascii(reader.next()) != static_cast<std::uint8_t>(c)) return false;
  }
  return true;
}

// A second string as walked from where it starts, under the loosest limits
// of the candidates whose first strings end just before it, up to some
// length: their limits are as tight or tighter, so a string that does not
// end here ends for none of them, and one that does ends for those whose
// window and buffer still hold it.
struct SecondString {
  std::size_t start = ~std::size_t{0};  // none yet
  std::size_t room = 0;                 // the most bytes it was walked for
  bool complete = false;
  std::size_t terminator = 0;  // where its 0 byte lies
  std::size_t length = 0;      // bytes collected, the terminator included
  std::uint8_t first = 0;      // the first byte collected
};

// The last few second strings walked: candidates whose first strings end
// at the same 0 byte share the second string, walked once.
class SecondStrings {
 public:
  // The second string that starts at `at`, as far as first strings of up
  // to `first_length` bytes (with the terminator) can take one: a second
  // string no longer than the first, and both in the buffer, so at most
  // half of it.
  template <typename V>
  const SecondString& walked(Content content, RowEvents& rows, std::size_t at, std::size_t first_length);

 private:
  std::array<SecondString, 4> slots_{};
  std::size_t next_ = 0;
};

}  // namespace firmname::revision
