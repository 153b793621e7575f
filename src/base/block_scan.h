// Kit pieces that several scans share (see base/simd/instance.h): the
// lanes of a block where a byte is followed by another, and the forward
// searches past blocks where no such pair meets, which most scans spend
// most of their time in on typical content.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd/dispatch.h"
#include "base/simd/mask.h"

namespace firmname::block_scan {

using simd::Mask;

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

// The lanes of the block at `bytes` that hold `value`, and those that hold
// the ASCII letter `lower` in either case.
template <typename V>
[[gnu::always_inline]] inline Mask value_lanes(const std::uint8_t* bytes, std::uint8_t value) {
  return V::mask_of(V::equal(V::load(bytes), value));
}

template <typename V>
[[gnu::always_inline]] inline Mask letter_lanes(const std::uint8_t* bytes, std::uint8_t lower) {
  return V::mask_of(V::equal_letter(V::load(bytes), lower));
}

// The lanes of the block at `bytes` that hold `first`, and those where
// `first` is followed by `second`.
struct PairLanes {
  Mask firsts = 0;
  Mask pairs = 0;
};

template <typename V>
[[gnu::always_inline]] inline PairLanes pair_lanes(const std::uint8_t* bytes, std::uint8_t first, std::uint8_t second) {
  const typename V::Lanes firsts = V::equal(V::load(bytes), first);
  return {V::mask_of(firsts), V::mask_of(firsts & V::equal(V::load(bytes + 1), second))};
}

// The first of the positions `from`, `from` + 64, ... before `end` whose
// 64 bytes hold a `first` followed by a `second` (the byte after the block
// counts as the last one's follower), or the first of them at or past `end`
// if none does. Reads the bytes from `from` up to the last block examined
// and the byte after it. Out of line, in base/block_scan.cpp, one instance
// per set: a scan calls the one of its own V.
template <typename V>
std::size_t next_block_with_pair(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                 std::uint8_t second);

// The same where `first` is followed by an ASCII digit.
template <typename V>
std::size_t next_block_with_digit_after(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first);

}  // namespace firmname::block_scan
