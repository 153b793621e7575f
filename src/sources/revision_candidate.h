// The exact check of one candidate: its two strings collected from its
// window, leaving out spare blocks, and the tests a qualifying pair passes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/block_mask.h"
#include "base/content.h"
#include "sources/revision_rows.h"

namespace firmname::revision {

// Both strings and their terminators are collected into a buffer of this
// size; the name's tail starts at collected byte 12.
inline constexpr std::size_t kCollectionSize = 256;
inline constexpr std::size_t kTailAt = 12;
static_assert(kCollectionSize == kRevisionPairMax);

// Without a branch: the bytes compared are the content's, in no pattern.
inline std::uint8_t fold_ascii(std::uint8_t byte) {
  return static_cast<std::uint8_t>(byte | (static_cast<std::uint8_t>(byte - 'A') < 26) << 5);
}

// Whether the mark's bytes lie as they are from `at`, in the content.
inline bool mark_lies_at(Content content, std::size_t at) {
  return std::equal(kProgramMark.begin(), kProgramMark.end(), content.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char mark, std::uint8_t byte) { return static_cast<std::uint8_t>(mark) == fold_ascii(byte); });
}

// The first `length` bytes from `first` and from `second` (first < second)
// in common once ASCII letters are folded, 64 at a time where 64 remain
// after `second`.
inline std::size_t common_prefix(Content content, std::size_t first, std::size_t second, std::size_t length) {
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
bool collect_string(Content content, RowEvents& rows, std::size_t p, std::size_t& at, Collected& collected);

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
  const SecondString& walked(Content content, RowEvents& rows, std::size_t at, std::size_t first_length);

 private:
  std::array<SecondString, 4> slots_{};
  std::size_t next_ = 0;
};

// The pair of strings at `p`, if it qualifies; the tests fail as early as
// they can, and none steps through more than the strings' bytes once.
std::optional<Collected> qualifying_pair(Content content, RowEvents& rows, SecondStrings& seconds, std::size_t p);

}  // namespace firmname::revision
