// Kit pieces that several scans share (see base/simd/instance.h): the
// forward searches past blocks where no pair of bytes meets, which most
// scans spend most of their time in on typical content; the lanes of byte
// pairs themselves are code over V, in block_lanes.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd/dispatch.h"
#include "base/simd/mask.h"

namespace firmname::block_scan {

using simd::Mask;

// The lanes of a block that hold a byte, and those where it is followed by
// another (block_lanes.h: pair_lanes).
struct PairLanes {
  Mask firsts = 0;
  Mask pairs = 0;
};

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
