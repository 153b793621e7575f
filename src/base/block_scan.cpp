// The searches past blocks, compiled once per set (base/simd/instance.h).
#include "base/block_scan.h"

#include "base/simd/instance.h"

#include "base/block_lanes.h"

namespace firmname::block_scan {

namespace {

// The loop both searches share: it stops at the first block with any lane set and gives that
// block's start, so the caller still has to find the lane.
template <typename V, typename PairsAt>
std::size_t next_block_where(const std::uint8_t* bytes, std::size_t from, std::size_t end, PairsAt pairs_at) {
  std::size_t at = from;
  while (at < end && !V::any(pairs_at(bytes + at))) at += simd::kBlockSize;
  // With from 0, end 100 and no hit, blocks 0 and 64 are tested and 128 comes back; the second
  // test reads up to byte 128, past end. From at or past end reads nothing.
  return at;
}

}  // namespace

template <typename V>
std::size_t next_block_with_pair(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                 std::uint8_t second) {
  return next_block_where<V>(bytes, from, end,
                             [=](const std::uint8_t* block) { return pairs_at<V>(block, first, second); });
}

template <typename V>
std::size_t next_block_with_digit_after(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first) {
  return next_block_where<V>(bytes, from, end,
                             [=](const std::uint8_t* block) { return digit_after_at<V>(block, first); });
}

// The header only declares the templates, so callers elsewhere link to these instances, one for
// each set this file is compiled for.
template std::size_t next_block_with_pair<simd::Instance>(const std::uint8_t*, std::size_t, std::size_t, std::uint8_t,
                                                          std::uint8_t);
template std::size_t next_block_with_digit_after<simd::Instance>(const std::uint8_t*, std::size_t, std::size_t,
                                                                 std::uint8_t);

}  // namespace firmname::block_scan

#include "base/simd/instance_end.h"
