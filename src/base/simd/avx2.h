// The kit's vector type in AVX2: a block is two vectors of 32 bytes, its
// lanes two vectors whose bytes are 0 or FF. The same API as Scalar
// (scalar.h). Only the region of the AVX2 instance files that is compiled
// for AVX2 includes it (instance.h): their code runs only where the
// processor has AVX2 and the bit instructions that came with it (BMI1,
// BMI2, POPCNT; dispatch.h).
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base/simd/mask.h"

#if !defined(FIRMNAME_SIMD_TARGET_AVX2) || !defined(FIRMNAME_SIMD_REGION)
#error "avx2.h is for the AVX2 instance files, in the region instance.h opens"
#endif

namespace firmname::simd {

struct Avx2 {
  struct Block {
    __m256i halves[2];
  };
  struct Lanes {
    __m256i halves[2];
    [[gnu::always_inline]] friend Lanes operator&(const Lanes& a, const Lanes& b) {
      return {{_mm256_and_si256(a.halves[0], b.halves[0]), _mm256_and_si256(a.halves[1], b.halves[1])}};
    }
    [[gnu::always_inline]] friend Lanes operator|(const Lanes& a, const Lanes& b) {
      return {{_mm256_or_si256(a.halves[0], b.halves[0]), _mm256_or_si256(a.halves[1], b.halves[1])}};
    }
  };

  [[gnu::always_inline]] static Block load(const std::uint8_t* bytes) {
    return {{load_32(bytes), load_32(bytes + 32)}};
  }

  [[gnu::always_inline]] static Lanes equal(const Block& block, std::uint8_t value) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(value));
    return each(block, [&](__m256i bytes) { return _mm256_cmpeq_epi8(bytes, wanted); });
  }

  [[gnu::always_inline]] static Lanes in_range(const Block& block, std::uint8_t low, std::uint8_t high) {
    FIRMNAME_CHECK(low <= high);
    return each(block, [&](__m256i bytes) { return in_range_32(bytes, low, high); });
  }

  // Adding 0x50 takes '0' to '9' to the ten lowest signed bytes.
  [[gnu::always_inline]] static Lanes digits(const Block& block) {
    const __m256i shift = _mm256_set1_epi8(0x50);
    const __m256i above_digits = _mm256_set1_epi8(static_cast<char>(0x80 + 10));
    return each(block, [&](__m256i bytes) { return _mm256_cmpgt_epi8(above_digits, _mm256_add_epi8(bytes, shift)); });
  }

  [[gnu::always_inline]] static Lanes equal_letter(const Block& block, std::uint8_t lower_letter) {
    const __m256i wanted = _mm256_set1_epi8(static_cast<char>(lower_letter));
    const __m256i case_bit = _mm256_set1_epi8(0x20);
    return each(block, [&](__m256i bytes) { return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, case_bit), wanted); });
  }

  [[gnu::always_inline]] static Lanes equal_ignoring_case(const Block& a, const Block& b) {
    return {{_mm256_cmpeq_epi8(fold_case(a.halves[0]), fold_case(b.halves[0])),
             _mm256_cmpeq_epi8(fold_case(a.halves[1]), fold_case(b.halves[1]))}};
  }

  // Without the mask: the test that the block searches spend their time in.
  [[gnu::always_inline]] static bool any(const Lanes& lanes) {
    const __m256i any = _mm256_or_si256(lanes.halves[0], lanes.halves[1]);
    return _mm256_testz_si256(any, any) == 0;
  }

  [[gnu::always_inline]] static Mask mask_of(const Lanes& lanes) {
    return Mask{bits_of(lanes.halves[0])} | Mask{bits_of(lanes.halves[1])} << 32;
  }

  [[gnu::always_inline]] static std::uint32_t equal_16(const std::uint8_t* a, const std::uint8_t* b) {
    const __m128i a_part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i b_part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a_part, b_part))) & 0xFFFF;
  }

  [[gnu::always_inline]] static std::uint32_t equal_32(const std::uint8_t* a, const std::uint8_t* b) {
    return bits_of(_mm256_cmpeq_epi8(load_32(a), load_32(b)));
  }

 private:
  [[gnu::always_inline]] static __m256i load_32(const std::uint8_t* bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  }

  // The 32 lanes of a vector as bits 0 to 31.
  [[gnu::always_inline]] static std::uint32_t bits_of(__m256i lanes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
  }

  template <typename Test>
  [[gnu::always_inline]] static Lanes each(const Block& block, Test test) {
    return {{test(block.halves[0]), test(block.halves[1])}};
  }

  // Unsigned: byte - low <= high - low, as min(byte - low, high - low) == byte - low.
  [[gnu::always_inline]] static __m256i in_range_32(__m256i bytes, std::uint8_t low, std::uint8_t high) {
    const __m256i above_low = _mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(low)));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(above_low, _mm256_set1_epi8(static_cast<char>(high - low))), above_low);
  }

  [[gnu::always_inline]] static __m256i fold_case(__m256i bytes) {
    return _mm256_add_epi8(bytes, _mm256_and_si256(in_range_32(bytes, 'A', 'Z'), _mm256_set1_epi8(0x20)));
  }
};

}  // namespace firmname::simd
