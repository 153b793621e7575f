// The forward block searches against their byte-by-byte meaning, in every
// instruction set the processor has.
#include "base/block_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "simd_sets.h"

namespace firmname {
namespace {

constexpr std::size_t kBlock = 64;

bool is_digit(std::uint8_t byte) { return byte >= '0' && byte <= '9'; }

std::size_t reference(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t end,
                      const std::function<bool(std::uint8_t, std::uint8_t)>& pair_at) {
  std::size_t at = from;
  for (; at < end; at += kBlock) {
    for (std::size_t j = at; j < at + kBlock; ++j) {
      if (pair_at(bytes[j], bytes[j + 1])) return at;
    }
  }
  return at;
}

// Bytes near the ones searched for, with a few pairs planted: some at a
// block's last byte with the follower in the next block, some where a
// search ends.
std::vector<std::uint8_t> random_content(std::mt19937& random, std::size_t size) {
  static const std::uint8_t kNear[] = {'<', '/', 'R', '0', '9', ':', '/' + 1, '<' - 1, 0, 0xFF, 0x80 + '<'};
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = kNear[random() % std::size(kNear)];
  // Mostly without pairs, so that searches run over many blocks.
  for (std::size_t j = 0; j + 1 < size; ++j) {
    if ((bytes[j] == '<' || bytes[j] == 'R') && random() % 16 != 0) bytes[j] = '<' - 1;
  }
  for (const std::size_t j : {kBlock - 1, size / kBlock / 2 * kBlock - 1, size - kBlock - 2}) {
    if (random() % 2 == 0) {
      bytes[j] = random() % 2 == 0 ? '<' : 'R';
      bytes[j + 1] = random() % 2 == 0 ? '/' : '7';
    }
  }
  return bytes;
}

TEST(BlockScan, FindsTheFirstBlockWithThePair) {
  test::for_each_simd_set([] {
    const auto search =
        simd::pick(block_scan::next_block_with_pair<simd::Scalar>, block_scan::next_block_with_pair<simd::Sse2>,
                   block_scan::next_block_with_pair<simd::Avx2>);
    const auto digit_search = simd::pick(block_scan::next_block_with_digit_after<simd::Scalar>,
                                         block_scan::next_block_with_digit_after<simd::Sse2>,
                                         block_scan::next_block_with_digit_after<simd::Avx2>);
    std::mt19937 random(2026);
    for (int trial = 0; trial < 3000; ++trial) {
      const std::size_t blocks = 1 + random() % 24;
      const std::vector<std::uint8_t> bytes = random_content(random, (blocks + 1) * kBlock + 1);
      const std::size_t from = random() % kBlock;
      // Any end up to the last block that has the byte after it; ends that
      // are no block start too.
      const std::size_t end = from + random() % (blocks * kBlock + 1);
      const std::size_t pairs =
          reference(bytes, from, end, [](std::uint8_t a, std::uint8_t b) { return a == '<' && b == '/'; });
      const std::size_t digits =
          reference(bytes, from, end, [](std::uint8_t a, std::uint8_t b) { return a == 'R' && is_digit(b); });
      ASSERT_EQ(search(bytes.data(), from, end, '<', '/'), pairs) << trial;
      ASSERT_EQ(digit_search(bytes.data(), from, end, 'R'), digits) << trial;
    }
  });
}

}  // namespace
}  // namespace firmname
