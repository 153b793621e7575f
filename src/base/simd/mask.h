// The arithmetic of lane masks, the same for every instruction set: a Mask
// holds one bit per byte of a block of 64, bit j for byte j, as the kit's
// mask_of gives it. Included before an instance file's region (instance.h),
// so it is baseline code in every set, whichever copy the linker keeps; and
// always inlined into the scans' loops.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/check.h"
#include "base/content.h"

namespace firmname::simd {

inline constexpr std::size_t kBlockSize = 64;
using Mask = std::uint64_t;

// The lanes before `count` (all of them from 64 on).
[[gnu::always_inline]] constexpr Mask lanes_below(std::size_t count) {
  return count >= kBlockSize ? ~Mask{0} : (Mask{1} << count) - 1;
}

// Lanes `from` to `to`, both included.
[[gnu::always_inline]] constexpr Mask lanes_from_to(std::size_t from, std::size_t to) {
  FIRMNAME_CHECK(from <= to && to < kBlockSize);
  return lanes_below(to + 1) & ~lanes_below(from);
}

// Lane j of the result is lane j + k of the 128 lanes `here` then `next`:
// the property `k` bytes further on.
[[gnu::always_inline]] constexpr Mask ahead(Mask here, Mask next, std::size_t k) {
  FIRMNAME_CHECK(k < kBlockSize);
  return k == 0 ? here : here >> k | next << (kBlockSize - k);
}

// Lane j of the result: whether any of lanes j + from to j + to of `here`
// then `next` is set. The window is doubled in steps, so the cost grows
// with the logarithm of its length.
template <std::size_t from, std::size_t to>
[[gnu::always_inline]] constexpr Mask any_ahead(Mask here, Mask next) {
  static_assert(from <= to && to < kBlockSize);
  // Lanes j to j + covered - 1 of the pair (low, high), from lane `from`.
  Mask low = ahead(here, next, from);
  Mask high = from == 0 ? next : next >> from;
  std::size_t covered = 1;
  while (2 * covered <= to - from + 1) {
    low |= ahead(low, high, covered);
    high |= high >> covered;
    covered *= 2;
  }
  if (covered < to - from + 1) low |= ahead(low, high, to - from + 1 - covered);
  return low;
}

// The lowest lane set; `mask` has one.
[[gnu::always_inline]] constexpr std::size_t lowest_lane(Mask mask) {
  FIRMNAME_CHECK(mask != 0);
  return static_cast<std::size_t>(__builtin_ctzll(mask));
}

[[gnu::always_inline]] constexpr Mask without_lowest(Mask mask) { return mask & (mask - 1); }

// The `reach` bytes from `at` for a scan that reads that many from a
// block's start: the content itself where they lie in it, else `scratch`
// holding the bytes that remain (none from the content's end on) and `fill`
// after them. The scan then masks out the lanes from content.size() - at on.
template <std::size_t reach>
[[gnu::always_inline]] inline const std::uint8_t* padded_copy(Content content, std::size_t at,
                                                              std::array<std::uint8_t, reach>& scratch,
                                                              std::uint8_t fill) {
  if (at <= content.size() && content.size() - at >= reach) return content.data() + at;
  scratch.fill(fill);
  if (at < content.size()) std::copy(content.begin() + static_cast<std::ptrdiff_t>(at), content.end(), scratch.begin());
  return scratch.data();
}

}  // namespace firmname::simd
