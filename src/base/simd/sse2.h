// The kit's vector type in SSE2, which every x86-64 processor has (the
// build is for x86-64 only): a block is four vectors of 16 bytes, its lanes
// four vectors whose bytes are 0 or FF. The same API as Scalar (scalar.h).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "base/simd/mask.h"

namespace firmname::simd {

// Tests yield whole byte lanes, which & and | combine cheaply; only any and mask_of gather them
// into bits.
struct Sse2 {
  struct Block {
    __m128i parts[4];
  };
  struct Lanes {
    __m128i parts[4];
    [[gnu::always_inline]] friend Lanes operator&(const Lanes& a, const Lanes& b) {
      return {{_mm_and_si128(a.parts[0], b.parts[0]), _mm_and_si128(a.parts[1], b.parts[1]),
               _mm_and_si128(a.parts[2], b.parts[2]), _mm_and_si128(a.parts[3], b.parts[3])}};
    }
    [[gnu::always_inline]] friend Lanes operator|(const Lanes& a, const Lanes& b) {
      return {{_mm_or_si128(a.parts[0], b.parts[0]), _mm_or_si128(a.parts[1], b.parts[1]),
               _mm_or_si128(a.parts[2], b.parts[2]), _mm_or_si128(a.parts[3], b.parts[3])}};
    }
  };

  // The loads are unaligned, so `bytes` may start anywhere, but all 64 bytes must be readable.
  [[gnu::always_inline]] static Block load(const std::uint8_t* bytes) {
    Block block;
    for (std::size_t k = 0; k < 4; ++k) block.parts[k] = load_16(bytes + 16 * k);
    return block;
  }

  [[gnu::always_inline]] static Lanes equal(const Block& block, std::uint8_t value) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
    return each(block, [&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
  }

  [[gnu::always_inline]] static Lanes in_range(const Block& block, std::uint8_t low, std::uint8_t high) {
    // Were low above high, high - low would wrap: 5 and 3 give 254, and every byte but 4 would
    // pass.
    FIRMNAME_CHECK(low <= high);
    return each(block, [&](__m128i bytes) { return in_range_16(bytes, low, high); });
  }

  // Adding 0x50 takes '0' to '9' to the ten lowest signed bytes.
  [[gnu::always_inline]] static Lanes digits(const Block& block) {
    const __m128i shift = _mm_set1_epi8(0x50);
    const __m128i above_digits = _mm_set1_epi8(static_cast<char>(0x80 + 10));
    // '0' (0x30) becomes 0x80, which is -128, and '9' becomes -119, both below the limit of -118.
    // The neighbours fail: '/' becomes 127 and ':' becomes -118 itself.
    return each(block, [&](__m128i bytes) { return _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), above_digits); });
  }

  [[gnu::always_inline]] static Lanes equal_letter(const Block& block, std::uint8_t lower_letter) {
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(lower_letter));
    const __m128i case_bit = _mm_set1_epi8(0x20);
    // Setting bit 0x20 takes 'A' (0x41) to 'a' (0x61). This holds for letters only: with '{'
    // wanted, '[' would match as well.
    return each(block, [&](__m128i bytes) { return _mm_cmpeq_epi8(_mm_or_si128(bytes, case_bit), wanted); });
  }

  [[gnu::always_inline]] static Lanes equal_ignoring_case(const Block& a, const Block& b) {
    Lanes lanes;
    // Both sides are folded by range, not by setting bit 0x20 everywhere, so '@' (0x40) and '`'
    // (0x60) stay different.
    for (std::size_t k = 0; k < 4; ++k) lanes.parts[k] = _mm_cmpeq_epi8(fold_case(a.parts[k]), fold_case(b.parts[k]));
    return lanes;
  }

  [[gnu::always_inline]] static bool any(const Lanes& lanes) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(lanes.parts[0], lanes.parts[1]), _mm_or_si128(lanes.parts[2], lanes.parts[3]));
    return _mm_movemask_epi8(any) != 0;
  }

  [[gnu::always_inline]] static Mask mask_of(const Lanes& lanes) {
    Mask mask = 0;
    // Vector k holds bytes 16k to 16k + 15: byte 37 is lane 5 of vector 2 and lands in bit 37. The
    // bits are widened to Mask first, since a 32-bit value cannot be shifted by 48.
    for (std::size_t k = 0; k < 4; ++k) mask |= Mask{bits_of(lanes.parts[k])} << (16 * k);
    return mask;
  }

  [[gnu::always_inline]] static std::uint32_t equal_16(const std::uint8_t* a, const std::uint8_t* b) {
    return bits_of(_mm_cmpeq_epi8(load_16(a), load_16(b)));
  }

  [[gnu::always_inline]] static std::uint32_t equal_32(const std::uint8_t* a, const std::uint8_t* b) {
    // The second compare's bits go above the first's: byte 20 is its bit 4, moved up to bit 20.
    return equal_16(a, b) | equal_16(a + 16, b + 16) << 16;
  }

 private:
  [[gnu::always_inline]] static __m128i load_16(const std::uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  }

  // The 16 lanes of a vector as bits 0 to 15.
  [[gnu::always_inline]] static std::uint32_t bits_of(__m128i lanes) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)) & 0xFFFF;
  }

  template <typename Test>
  [[gnu::always_inline]] static Lanes each(const Block& block, Test test) {
    Lanes lanes;
    for (std::size_t k = 0; k < 4; ++k) lanes.parts[k] = test(block.parts[k]);
    return lanes;
  }

  // Unsigned: byte - low <= high - low, as min(byte - low, high - low) == byte - low.
  [[gnu::always_inline]] static __m128i in_range_16(__m128i bytes, std::uint8_t low, std::uint8_t high) {
    const __m128i above_low = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
    // SSE2 compares bytes for order only as signed, hence the unsigned minimum. For 'A' to 'Z',
    // 'C' gives 2 and min(2, 25) is 2, a match; '@' wraps to 255, whose minimum is 25, no match.
    return _mm_cmpeq_epi8(_mm_min_epu8(above_low, _mm_set1_epi8(static_cast<char>(high - low))), above_low);
  }

  // ASCII upper-case letters made lower-case; every other byte as it is.
  [[gnu::always_inline]] static __m128i fold_case(__m128i bytes) {
    // The range lanes are FF or 0, so the and leaves 0x20 to add for a capital and 0 for the rest.
    return _mm_add_epi8(bytes, _mm_and_si128(in_range_16(bytes, 'A', 'Z'), _mm_set1_epi8(0x20)));
  }
};

}  // namespace firmname::simd
