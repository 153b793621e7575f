// The forward searches the block scans spend most of their time in on
// typical content: past blocks of 64 bytes where the two bytes that start
// any closer look never meet. They run in the widest vectors the processor
// has (AVX2, with the bit instructions that came with it: BMI1, BMI2 and
// POPCNT, where it has them all, found out once at run time; else the block
// masks), since on most content they are all the scan does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/block_mask.h"

#if defined(FIRMNAME_BLOCK_MASK_SSE2)
#include <immintrin.h>
#endif

namespace firmname::block_scan {

// The first of the positions `from`, `from` + 64, ... before `end` whose
// 64 bytes hold a `first` followed by a `second` (the byte after the block
// counts as the last one's follower), or the first of them at or past `end`
// if none does. Reads the bytes from `from` up to the last block examined
// and the byte after it.
std::size_t next_block_with_pair(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                 std::uint8_t second);

// The same where `first` is followed by an ASCII digit.
std::size_t next_block_with_digit_after(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first);

// Whether the searches, and the scans' loops marked FIRMNAME_WIDE_CODE,
// run in wide vectors: where the processor has them, unless the tests asked
// for the block masks alone.
bool has_wide_vectors();
void use_narrow_vectors_only(bool narrow);

// Each way the searches can run, for the tests.
std::size_t next_block_with_pair_narrow(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first, std::uint8_t second);
std::size_t next_block_with_digit_after_narrow(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                               std::uint8_t first);
std::size_t next_block_with_pair_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                      std::uint8_t second);
std::size_t next_block_with_digit_after_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                             std::uint8_t first);

// For a scan's own loop over blocks in wide vectors: a function marked
// FIRMNAME_WIDE_CODE may use AVX2 and those bit instructions (call it only
// where has_wide_vectors()), and inlines the wide primitives below.
#if defined(FIRMNAME_BLOCK_MASK_SSE2)
#define FIRMNAME_WIDE_CODE gnu::target("avx2,bmi,bmi2,popcnt")
#else
#define FIRMNAME_WIDE_CODE
#endif

// On the block masks: the lanes of the block at `bytes` where `first` is
// followed by `second`, or by an ASCII digit.
inline block_mask::Lanes pairs_at(const std::uint8_t* bytes, std::uint8_t first, std::uint8_t second) {
  return block_mask::equal(block_mask::load(bytes), first) & block_mask::equal(block_mask::load(bytes + 1), second);
}

inline block_mask::Lanes digit_after_at(const std::uint8_t* bytes, std::uint8_t first) {
  return block_mask::equal(block_mask::load(bytes), first) & block_mask::digits(block_mask::load(bytes + 1));
}

// The lanes of the block at `bytes` that hold `value`.
inline block_mask::Mask value_lanes(const std::uint8_t* bytes, std::uint8_t value) {
  return block_mask::mask_of(block_mask::equal(block_mask::load(bytes), value));
}

// The lanes of the block at `bytes` that hold `first`, and those where
// `first` is followed by `second`.
struct PairLanes {
  block_mask::Mask firsts = 0;
  block_mask::Mask pairs = 0;
};

inline PairLanes pair_lanes(const std::uint8_t* bytes, std::uint8_t first, std::uint8_t second) {
  return {value_lanes(bytes, first), block_mask::mask_of(pairs_at(bytes, first, second))};
}

// The same in wide vectors, for FIRMNAME_WIDE_CODE.

#if defined(FIRMNAME_BLOCK_MASK_SSE2)
namespace detail {

[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline __m256i load_32(const std::uint8_t* bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The lanes that hold an ASCII digit: adding 0x50 takes '0' to '9' to the
// ten lowest signed bytes.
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

[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline PairLanes pair_lanes_wide(const std::uint8_t* bytes,
                                                                            std::uint8_t first, std::uint8_t second) {
  const __m256i wanted_first = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i wanted_second = _mm256_set1_epi8(static_cast<char>(second));
  const __m256i firsts_low = _mm256_cmpeq_epi8(detail::load_32(bytes), wanted_first);
  const __m256i firsts_high = _mm256_cmpeq_epi8(detail::load_32(bytes + 32), wanted_first);
  const __m256i pairs_low = _mm256_and_si256(firsts_low, _mm256_cmpeq_epi8(detail::load_32(bytes + 1), wanted_second));
  const __m256i pairs_high =
      _mm256_and_si256(firsts_high, _mm256_cmpeq_epi8(detail::load_32(bytes + 33), wanted_second));
  return {detail::mask_of(firsts_low, firsts_high), detail::mask_of(pairs_low, pairs_high)};
}

// The lanes of the block at `bytes` that hold `value`, and those that hold
// the ASCII letter `lower` in either case.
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

// The lanes of the block at `bytes` where `first` is followed by an ASCII
// digit.
[[FIRMNAME_WIDE_CODE, gnu::always_inline]] inline block_mask::Mask digit_after_lanes_wide(const std::uint8_t* bytes,
                                                                                          std::uint8_t first) {
  const __m256i wanted_first = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(detail::load_32(bytes), wanted_first),
                                       detail::digits_32(detail::load_32(bytes + 1)));
  const __m256i high = _mm256_and_si256(_mm256_cmpeq_epi8(detail::load_32(bytes + 32), wanted_first),
                                        detail::digits_32(detail::load_32(bytes + 33)));
  return detail::mask_of(low, high);
}
#else
inline block_mask::Mask digit_after_lanes_wide(const std::uint8_t* bytes, std::uint8_t first) {
  return block_mask::mask_of(digit_after_at(bytes, first));
}

inline PairLanes pair_lanes_wide(const std::uint8_t* bytes, std::uint8_t first, std::uint8_t second) {
  return pair_lanes(bytes, first, second);
}

inline block_mask::Mask value_lanes_wide(const std::uint8_t* bytes, std::uint8_t value) {
  return value_lanes(bytes, value);
}

inline block_mask::Mask letter_lanes_wide(const std::uint8_t* bytes, std::uint8_t lower) {
  return block_mask::mask_of(block_mask::equal_letter(block_mask::load(bytes), lower));
}
#endif

}  // namespace firmname::block_scan
