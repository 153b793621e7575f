// The scan kit's primitives against their byte-by-byte meaning, on random
// blocks of the bytes the scans look for, in every instruction set the
// processor has; and the arithmetic of lane masks.
#include "base/simd/mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "kit_probe.h"
#include "simd_sets.h"

namespace firmname {
namespace {

using simd::kBlockSize;
using simd::Mask;

// Builds the expected mask one byte at a time, bit j for bytes[j]. It reads a whole block, so the
// pointer needs kBlockSize readable bytes behind it.
Mask mask_where(const std::uint8_t* bytes, auto test) {
  Mask mask = 0;
  // The cast comes before the shift: an int shifted by 32 or more lanes would be undefined.
  for (std::size_t j = 0; j < kBlockSize; ++j) mask |= static_cast<Mask>(test(bytes[j]) ? 1 : 0) << j;
  return mask;
}

// Changes the ASCII capitals alone. Setting bit 0x20 in every byte would also turn '@' into '`'
// and '[' into '{'.
std::uint8_t fold(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte; }

// Two blocks of bytes, mostly from a few that the tests compare with.
std::array<std::uint8_t, 2 * kBlockSize> random_bytes(std::mt19937& random) {
  // '@' and '[' are the neighbours of 'A' and 'Z', where a letter range that is off by one shows;
  // 0xFF is negative if a compare takes bytes as signed.
  static const std::array<std::uint8_t, 12> common = {'<', 'R', 'r', '0', '9', ' ', 'p', 'P', 0, 0xFF, '@', '['};
  std::array<std::uint8_t, 2 * kBlockSize> bytes;
  for (std::uint8_t& byte : bytes) {
    byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : common[random() % common.size()];
  }
  return bytes;
}

TEST(Simd, TestsMatchTheirBytes) {
  // A failed ASSERT returns from this lambda only, so the remaining sets still run and the earlier
  // choice is put back.
  test::for_each_simd_set([] {
    const test::KitProbe kit =
        simd::pick(test::kit_probe<simd::Scalar>, test::kit_probe<simd::Sse2>, test::kit_probe<simd::Avx2>)();
    // Seeded anew in each round, so every set gets the same blocks.
    std::mt19937 random(64);
    for (int trial = 0; trial < 2000; ++trial) {
      const auto bytes = random_bytes(random);
      const std::uint8_t* const a = bytes.data();
      const std::uint8_t* const b = bytes.data() + kBlockSize;
      // Taken from either block, so it may be missing from a, which gives any_equal its false
      // cases.
      const std::uint8_t value = bytes[random() % bytes.size()];
      const std::uint8_t low = static_cast<std::uint8_t>(random());
      // The remainder is at most 255 - low, so high never wraps below low: low 250 gives a high of
      // 250 to 255.
      const std::uint8_t high = static_cast<std::uint8_t>(low + random() % (256 - low));

      const Mask equal = mask_where(a, [&](std::uint8_t x) { return x == value; });
      ASSERT_EQ(kit.equal(a, value), equal) << trial;
      ASSERT_EQ(kit.any_equal(a, value), equal != 0) << trial;
      ASSERT_EQ(kit.in_range(a, low, high), mask_where(a, [&](std::uint8_t x) { return x >= low && x <= high; }))
          << trial;
      ASSERT_EQ(kit.digits(a), mask_where(a, [](std::uint8_t x) { return x >= '0' && x <= '9'; })) << trial;
      for (const std::uint8_t letter : {'p', 'r', 'g', 'z'}) {
        ASSERT_EQ(kit.equal_letter(a, letter),
                  mask_where(a, [&](std::uint8_t x) { return x == letter || x == letter - 0x20; }));
      }

      Mask same_folded = 0;
      for (std::size_t j = 0; j < kBlockSize; ++j)
        same_folded |= static_cast<Mask>(fold(a[j]) == fold(b[j]) ? 1 : 0) << j;
      ASSERT_EQ(kit.equal_ignoring_case(a, b), same_folded) << trial;

      // equal was held to the bytes of a above, so here it serves as the reference for the
      // combined forms.
      ASSERT_EQ(kit.equal_in_both(a, b, value), kit.equal(a, value) & kit.equal(b, value));
      ASSERT_EQ(kit.equal_in_either(a, b, value), kit.equal(a, value) | kit.equal(b, value));

      std::uint32_t same_32 = 0;
      for (std::size_t j = 0; j < 32; ++j) same_32 |= static_cast<std::uint32_t>(a[j] == b[j] ? 1 : 0) << j;
      ASSERT_EQ(kit.equal_32(a, b), same_32);
      ASSERT_EQ(kit.equal_16(a, b), same_32 & 0xFFFF);
    }
  });
}

TEST(Simd, ChoosesTheWidestSetTheProcessorHas) {
  const std::vector<simd::Set> sets = test::sets_the_processor_has();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), simd::Set::scalar);
  // Relies on for_each_simd_set restoring the set it found, as other tests may have run before in
  // this process.
  EXPECT_EQ(simd::chosen(), sets.back());
}

TEST(Simd, LanesAheadAcrossTwoBlocks) {
  std::mt19937 random(128);
  // Reads the two masks as one row of 128 lanes: lane 70 is bit 6 of next. Choosing the mask first
  // keeps each shift below 64.
  const auto lane_of = [](Mask here, Mask next, std::size_t lane) {
    return ((lane < kBlockSize ? here >> lane : next >> (lane - kBlockSize)) & 1) != 0;
  };
  for (int trial = 0; trial < 300; ++trial) {
    // Sparse and dense masks both.
    const Mask here = random() % 2 ? static_cast<Mask>(random()) << 32 | random() : Mask{1} << random() % 64;
    const Mask next = random() % 2 ? static_cast<Mask>(random()) << 32 | random() : Mask{1} << random() % 64;
    for (std::size_t k = 0; k < kBlockSize; ++k) {
      // At k = 0 the result must be here itself, with nothing from next; at k = 3, lane 61 shows
      // bit 0 of next.
      const Mask ahead = simd::ahead(here, next, k);
      for (std::size_t j = 0; j < kBlockSize; ++j) ASSERT_EQ((ahead >> j & 1) != 0, lane_of(here, next, j + k));
    }
    // The range is read from the pair's type, not its value. Nothing ties it to the arguments of
    // any_ahead, so both must be given the same numbers.
    const auto check_any = [&](auto from_to, Mask any) {
      constexpr std::size_t from = decltype(from_to)::first_type::value;
      constexpr std::size_t to = decltype(from_to)::second_type::value;
      for (std::size_t j = 0; j < kBlockSize; ++j) {
        bool expected = false;
        // Both ends count: for 1 to 11, lane 60 looks at lanes 61 to 71, the last eight of them in
        // next.
        for (std::size_t k = from; k <= to; ++k) expected = expected || lane_of(here, next, j + k);
        ASSERT_EQ((any >> j & 1) != 0, expected) << from << ".." << to << " lane " << j;
      }
    };
    using std::integral_constant;
    using Size = std::size_t;
    check_any(std::pair<integral_constant<Size, 1>, integral_constant<Size, 11>>{}, simd::any_ahead<1, 11>(here, next));
    check_any(std::pair<integral_constant<Size, 2>, integral_constant<Size, 14>>{}, simd::any_ahead<2, 14>(here, next));
    check_any(std::pair<integral_constant<Size, 0>, integral_constant<Size, 0>>{}, simd::any_ahead<0, 0>(here, next));
    // The farthest reach: lane 63 looks as far as lane 126.
    check_any(std::pair<integral_constant<Size, 5>, integral_constant<Size, 63>>{}, simd::any_ahead<5, 63>(here, next));
  }
}

TEST(Simd, LanesBelowAndLowest) {
  EXPECT_EQ(simd::lanes_below(0), Mask{0});
  EXPECT_EQ(simd::lanes_below(3), Mask{7});
  // From 64 on every lane is below, a case that a plain shift by the count cannot give, being
  // undefined there.
  EXPECT_EQ(simd::lanes_below(64), ~Mask{0});
  EXPECT_EQ(simd::lanes_below(1000), ~Mask{0});
  EXPECT_EQ(simd::lowest_lane(Mask{1} << 63), 63u);
  EXPECT_EQ(simd::without_lowest(0b10110), Mask{0b10100});
}

TEST(Simd, PaddedCopyOnlyNearTheEnd) {
  std::vector<std::uint8_t> bytes(100, 'x');
  const Content content{bytes.data(), bytes.size()};
  std::array<std::uint8_t, 64> scratch;
  // The last block that fits: 36 + 64 is exactly 100, so the pointer leads into the content and
  // scratch is not used.
  EXPECT_EQ(simd::padded_copy(content, 36, scratch, 0), bytes.data() + 36);
  // One position later 63 bytes remain, and the fill takes the last lane.
  const std::uint8_t* const padded = simd::padded_copy(content, 37, scratch, 7);
  ASSERT_EQ(padded, scratch.data());
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(padded[k], k < 63 ? 'x' : 7) << k;
  // From the content's end on, nothing of it: a scan that reads a block
  // after the last one gets the fill alone.
  for (const std::size_t at : {std::size_t{100}, std::size_t{164}}) {
    // The fill differs from the 'x' and 7 left in scratch, so stale bytes would show. At 164, an
    // unsigned size minus at would wrap round.
    const std::uint8_t* const past = simd::padded_copy(content, at, scratch, 9);
    ASSERT_EQ(past, scratch.data()) << at;
    EXPECT_TRUE(std::all_of(past, past + 64, [](std::uint8_t byte) { return byte == 9; })) << at;
  }
}

}  // namespace
}  // namespace firmname
