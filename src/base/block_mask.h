// The block-mask interface that the revision scan still uses: SSE2 blocks
// of 64 bytes, the AVX2 lanes of its own loop in functions marked
// FIRMNAME_WIDE_CODE, and the search past blocks of the chosen set. It goes
// once that scan is written on the scan kit (base/simd), as the other scans
// are; nothing else includes it, and no instance file may.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "base/block_scan.h"
#include "base/simd/dispatch.h"
#include "base/simd/mask.h"

namespace firmname::block_mask {

using simd::ahead;
using simd::any_ahead;
using simd::kBlockSize;
using simd::lanes_below;
using simd::lanes_from_to;
using simd::lowest_lane;
using simd::Mask;
using simd::padded_copy;
using simd::without_lowest;

// Both hold four vectors of 16 bytes; in Lanes each byte is 0 or FF.
struct Block {
  __m128i parts[4];
};
struct Lanes {
  __m128i parts[4];
};

inline Block load(const std::uint8_t* bytes) {
  Block block;
  for (std::size_t k = 0; k < 4; ++k) {
    block.parts[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
  }
  return block;
}

namespace detail {

template <typename Test>
Lanes each(const Block& block, Test test) {
  Lanes lanes;
  for (std::size_t k = 0; k < 4; ++k) lanes.parts[k] = test(block.parts[k]);
  return lanes;
}

template <typename Combine>
Lanes each(const Lanes& a, const Lanes& b, Combine combine) {
  Lanes lanes;
  for (std::size_t k = 0; k < 4; ++k) lanes.parts[k] = combine(a.parts[k], b.parts[k]);
  return lanes;
}

inline __m128i in_range(__m128i bytes, std::uint8_t low, std::uint8_t high) {
  // Unsigned: byte - low <= high - low, as min(byte - low, high - low) == byte - low.
  const __m128i above_low = _mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(low)));
  return _mm_cmpeq_epi8(_mm_min_epu8(above_low, _mm_set1_epi8(static_cast<char>(high - low))), above_low);
}

// ASCII upper-case letters made lower-case; every other byte as it is.
inline __m128i fold_case(__m128i bytes) {
  return _mm_add_epi8(bytes, _mm_and_si128(in_range(bytes, 'A', 'Z'), _mm_set1_epi8(0x20)));
}

}  // namespace detail

inline Lanes equal(const Block& block, std::uint8_t value) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  return detail::each(block, [&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
}

// The letter in either case; `lower_letter` is an ASCII lower-case letter.
inline Lanes equal_letter(const Block& block, std::uint8_t lower_letter) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(lower_letter));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  return detail::each(block, [&](__m128i bytes) { return _mm_cmpeq_epi8(_mm_or_si128(bytes, case_bit), wanted); });
}

// Lanes whose bytes are the same in `a` and `b` once ASCII letters are
// folded to one case.
inline Lanes equal_ignoring_case(const Block& a, const Block& b) {
  Lanes lanes;
  for (std::size_t k = 0; k < 4; ++k) {
    lanes.parts[k] = _mm_cmpeq_epi8(detail::fold_case(a.parts[k]), detail::fold_case(b.parts[k]));
  }
  return lanes;
}

inline Lanes operator&(const Lanes& a, const Lanes& b) { return detail::each(a, b, _mm_and_si128); }
inline Lanes operator|(const Lanes& a, const Lanes& b) { return detail::each(a, b, _mm_or_si128); }

inline bool any(const Lanes& lanes) {
  const __m128i any =
      _mm_or_si128(_mm_or_si128(lanes.parts[0], lanes.parts[1]), _mm_or_si128(lanes.parts[2], lanes.parts[3]));
  return _mm_movemask_epi8(any) != 0;
}

inline Mask mask_of(const Lanes& lanes) {
  Mask mask = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    // The 16 lanes of a part, as bits 0 to 15 of a non-negative int.
    mask |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(lanes.parts[k]))) << (16 * k);
  }
  return mask;
}

// The lanes that hold an ASCII digit: adding 0x50 takes '0' to '9' to the
// ten lowest signed bytes.
inline Lanes digits(const Block& block) {
  const __m128i shift = _mm_set1_epi8(0x50);
  const __m128i above_digits = _mm_set1_epi8(static_cast<char>(0x80 + 10));
  return detail::each(block, [&](__m128i bytes) { return _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), above_digits); });
}

}  // namespace firmname::block_mask

namespace firmname::block_scan {

inline std::size_t next_block_with_digit_after(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                               std::uint8_t first) {
  return simd::pick(next_block_with_digit_after<simd::Scalar>, next_block_with_digit_after<simd::Sse2>,
                    next_block_with_digit_after<simd::Avx2>)(bytes, from, end, first);
}

inline bool has_wide_vectors() { return simd::chosen() == simd::Set::avx2; }

// A function marked FIRMNAME_WIDE_CODE may use AVX2 and those bit
// instructions (call it only where has_wide_vectors()), and inlines the
// wide lanes below.
#define FIRMNAME_WIDE_CODE gnu::target("avx2,bmi,bmi2,popcnt")

inline block_mask::Lanes digit_after_at(const std::uint8_t* bytes, std::uint8_t first) {
  return block_mask::equal(block_mask::load(bytes), first) & block_mask::digits(block_mask::load(bytes + 1));
}

inline block_mask::Mask value_lanes(const std::uint8_t* bytes, std::uint8_t value) {
  return block_mask::mask_of(block_mask::equal(block_mask::load(bytes), value));
}

namespace detail {

[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline __m256i load_32(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline __m256i digits_32(__m256i bytes) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x80 + 10)),
                           _mm256_add_epi8(bytes, _mm256_set1_epi8(0x50)));
}

// Lane j of the two halves of a block, as bit j.
[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline block_mask::Mask mask_of(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         block_mask::Mask{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

}  // namespace detail

[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline block_mask::Mask value_lanes_wide(const std::uint8_t* bytes,
                                                                                    std::uint8_t value) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(value));
  return detail::mask_of(_mm256_cmpeq_epi8(detail::load_32(bytes), wanted),
                         _mm256_cmpeq_epi8(detail::load_32(bytes + 32), wanted));
}

[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline block_mask::Mask letter_lanes_wide(const std::uint8_t* bytes,
                                                                                     std::uint8_t lower) {
  const __m256i wanted = _mm256_set1_epi8(static_cast<char>(lower));
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  return detail::mask_of(_mm256_cmpeq_epi8(_mm256_or_si256(detail::load_32(bytes), case_bit), wanted),
                         _mm256_cmpeq_epi8(_mm256_or_si256(detail::load_32(bytes + 32), case_bit), wanted));
}

[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline block_mask::Mask digit_after_lanes_wide(const std::uint8_t* bytes,
                                                                                          std::uint8_t first) {
  const __m256i wanted_first = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(detail::load_32(bytes), wanted_first),
                                       detail::digits_32(detail::load_32(bytes + 1)));
  const __m256i high = _mm256_and_si256(_mm256_cmpeq_epi8(detail::load_32(bytes + 32), wanted_first),
                                        detail::digits_32(detail::load_32(bytes + 33)));
  return detail::mask_of(low, high);
}

}  // namespace firmname::block_scan
