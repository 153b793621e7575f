// The lanes of a block where a byte is followed by another, which several
// scans share: code over V, included in the region of an instance file
// (base/simd/instance.h) after block_scan.h.
#pragma once

#include "base/simd/code_over_v.h"

#include "base/block_scan.h"

namespace firmname::block_scan {

// The lanes of the block at `bytes` where `first` is followed by `second`,
// or by an ASCII digit; the byte after the block counts as the last one's
// follower.
template <typename V>
[[gnu::always_inline]] inline typename V::Lanes pairs_at(const std::uint8_t* bytes, std::uint8_t first,
                                                         std::uint8_t second) {
  return V::equal(V::load(bytes), first) & V::equal(V::load(bytes + 1), second);
}

template <typename V>
[[gnu::always_inline]] inline typename V::Lanes digit_after_at(const std::uint8_t* bytes, std::uint8_t first) {
  return V::equal(V::load(bytes), first) & V::digits(V::load(bytes + 1));
}

// The lanes of the block at `bytes` that hold `value`.
template <typename V>
[[gnu::always_inline]] inline Mask value_lanes(const std::uint8_t* bytes, std::uint8_t value) {
  return V::mask_of(V::equal(V::load(bytes), value));
}

// The lanes of the block at `bytes` that hold `first`, and those where
// `first` is followed by `second`.
template <typename V>
[[gnu::always_inline]] inline PairLanes pair_lanes(const std::uint8_t* bytes, std::uint8_t first, std::uint8_t second) {
  const typename V::Lanes firsts = V::equal(V::load(bytes), first);
  return {V::mask_of(firsts), V::mask_of(firsts & V::equal(V::load(bytes + 1), second))};
}

}  // namespace firmname::block_scan
