// Blocks of 64 content bytes tested all at once: a test gives Lanes, one
// yes or no per byte, which combine with & and | and become a Mask, bit j
// for byte j. The block scans test 64 positions at once with them and look
// closer only at the positions a mask leaves, so their cost per byte is
// small and the same whatever the content holds.
//
// SSE2 where the processor has it (every x86-64, the Windows build too),
// plain loops elsewhere.
//
// The old interface of the block scans, which the revision scan still
// uses; it goes once that scan is written on the kit (base/simd), as the
// others are. Only code compiled as usual includes it, no instance file.
//
// A scan loads a block only where 64 bytes remain; where fewer remain it
// loads a copy padded with bytes it does not look for (padded_copy).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/block_scan.h"
#include "base/content.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define FIRMNAME_BLOCK_MASK_SSE2 1
#endif

namespace firmname::block_mask {

inline constexpr std::size_t kBlockSize = 64;
using Mask = std::uint64_t;

#if defined(FIRMNAME_BLOCK_MASK_SSE2)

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

inline Lanes in_range(const Block& block, std::uint8_t low, std::uint8_t high) {
  return detail::each(block, [&](__m128i bytes) { return detail::in_range(bytes, low, high); });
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

// For a short compare at one position: bit j (j < 16) tells whether byte
// j of `a` and `b` match.
inline std::uint32_t equal_16(const std::uint8_t* a, const std::uint8_t* b) {
  const __m128i a_part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i b_part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a_part, b_part)));
}

// The same for bytes 0 to 31.
inline std::uint32_t equal_32(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint32_t same = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    const __m128i a_part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
    const __m128i b_part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
    same |= static_cast<std::uint32_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a_part, b_part))))
            << (16 * k);
  }
  return same;
}

// The lanes that hold an ASCII digit: adding 0x50 takes '0' to '9' to the
// ten lowest signed bytes.
inline Lanes digits(const Block& block) {
  const __m128i shift = _mm_set1_epi8(0x50);
  const __m128i above_digits = _mm_set1_epi8(static_cast<char>(0x80 + 10));
  return detail::each(block, [&](__m128i bytes) { return _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), above_digits); });
}

#else

struct Block {
  std::array<std::uint8_t, kBlockSize> bytes;
};
struct Lanes {
  std::array<bool, kBlockSize> set;
};

inline Block load(const std::uint8_t* bytes) {
  Block block;
  std::memcpy(block.bytes.data(), bytes, kBlockSize);
  return block;
}

namespace detail {

template <typename Test>
Lanes each(const Block& block, Test test) {
  Lanes lanes;
  for (std::size_t j = 0; j < kBlockSize; ++j) lanes.set[j] = test(block.bytes[j]);
  return lanes;
}

constexpr std::uint8_t fold_case(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte; }

}  // namespace detail

inline Lanes equal(const Block& block, std::uint8_t value) {
  return detail::each(block, [&](std::uint8_t byte) { return byte == value; });
}

inline Lanes in_range(const Block& block, std::uint8_t low, std::uint8_t high) {
  return detail::each(block, [&](std::uint8_t byte) { return byte >= low && byte <= high; });
}

inline Lanes equal_letter(const Block& block, std::uint8_t lower_letter) {
  return detail::each(block, [&](std::uint8_t byte) { return (byte | 0x20) == lower_letter; });
}

inline Lanes equal_ignoring_case(const Block& a, const Block& b) {
  Lanes lanes;
  for (std::size_t j = 0; j < kBlockSize; ++j)
    lanes.set[j] = detail::fold_case(a.bytes[j]) == detail::fold_case(b.bytes[j]);
  return lanes;
}

inline Lanes operator&(const Lanes& a, const Lanes& b) {
  Lanes lanes;
  for (std::size_t j = 0; j < kBlockSize; ++j) lanes.set[j] = a.set[j] && b.set[j];
  return lanes;
}

inline Lanes operator|(const Lanes& a, const Lanes& b) {
  Lanes lanes;
  for (std::size_t j = 0; j < kBlockSize; ++j) lanes.set[j] = a.set[j] || b.set[j];
  return lanes;
}

inline bool any(const Lanes& lanes) { return std::find(lanes.set.begin(), lanes.set.end(), true) != lanes.set.end(); }

inline Mask mask_of(const Lanes& lanes) {
  Mask mask = 0;
  for (std::size_t j = 0; j < kBlockSize; ++j) mask |= static_cast<Mask>(lanes.set[j] ? 1 : 0) << j;
  return mask;
}

inline std::uint32_t equal_16(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint32_t same = 0;
  for (std::size_t j = 0; j < 16; ++j) same |= static_cast<std::uint32_t>(a[j] == b[j] ? 1 : 0) << j;
  return same;
}

inline std::uint32_t equal_32(const std::uint8_t* a, const std::uint8_t* b) {
  std::uint32_t same = 0;
  for (std::size_t j = 0; j < 32; ++j) same |= static_cast<std::uint32_t>(a[j] == b[j] ? 1 : 0) << j;
  return same;
}

inline Lanes digits(const Block& block) { return in_range(block, '0', '9'); }

#endif

// The lanes before `count` (all of them from 64 on).
constexpr Mask lanes_below(std::size_t count) { return count >= kBlockSize ? ~Mask{0} : (Mask{1} << count) - 1; }

// Lanes `from` to `to`, both included; from <= to < 64.
constexpr Mask lanes_from_to(std::size_t from, std::size_t to) { return lanes_below(to + 1) & ~lanes_below(from); }

// Lane j of the result is lane j + k of the 128 lanes `here` then `next`:
// the property `k` bytes further on. 0 <= k < 64.
constexpr Mask ahead(Mask here, Mask next, std::size_t k) {
  return k == 0 ? here : here >> k | next << (kBlockSize - k);
}

// Lane j of the result: whether any of lanes j + from to j + to of `here`
// then `next` is set. from <= to < 64. The window is doubled in steps, so
// the cost grows with the logarithm of its length.
template <std::size_t from, std::size_t to>
constexpr Mask any_ahead(Mask here, Mask next) {
  static_assert(from <= to && to < kBlockSize);
  // Lanes j to j + covered - 1 of the pair (low, high), from lane `from`.
  Mask low = ahead(here, next, from);
  Mask high = from == 0 ? next : next >> from;
  std::size_t covered = 1;
  while (2 * covered <= to - from + 1) {
    low |= ahead(low, high, covered);
    high |= high >> covered;
    covered *= 2;
  }
  if (covered < to - from + 1) low |= ahead(low, high, to - from + 1 - covered);
  return low;
}

inline std::size_t lowest_lane(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)); }
constexpr Mask without_lowest(Mask mask) { return mask & (mask - 1); }

// The `reach` bytes from `at` for a scan that reads that many from a
// block's start: the content itself where they lie in it, else `scratch`
// holding the bytes that remain (none from the content's end on) and `fill`
// after them. The scan then masks out the lanes from content.size() - at on.
template <std::size_t reach>
const std::uint8_t* padded_copy(Content content, std::size_t at, std::array<std::uint8_t, reach>& scratch,
                                std::uint8_t fill) {
  if (at <= content.size() && content.size() - at >= reach) return content.data() + at;
  scratch.fill(fill);
  if (at < content.size()) std::copy(content.begin() + static_cast<std::ptrdiff_t>(at), content.end(), scratch.begin());
  return scratch.data();
}

}  // namespace firmname::block_mask

namespace firmname::block_scan {

// The old block-mask interface that the revision scan still uses; it goes
// once that scan is written on the kit.

inline std::size_t next_block_with_pair(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first, std::uint8_t second) {
  return simd::pick(next_block_with_pair<simd::Scalar>, next_block_with_pair<simd::Sse2>,
                    next_block_with_pair<simd::Avx2>)(bytes, from, end, first, second);
}

inline std::size_t next_block_with_digit_after(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                               std::uint8_t first) {
  return simd::pick(next_block_with_digit_after<simd::Scalar>, next_block_with_digit_after<simd::Sse2>,
                    next_block_with_digit_after<simd::Avx2>)(bytes, from, end, first);
}

inline bool has_wide_vectors() { return simd::chosen() == simd::Set::avx2; }

// For a scan's own loop over blocks in wide vectors: a function marked
// FIRMNAME_WIDE_CODE may use AVX2 and those bit instructions (call it only
// where has_wide_vectors()), and inlines the wide primitives below.
#if defined(FIRMNAME_BLOCK_MASK_SSE2)
#define FIRMNAME_WIDE_CODE gnu::target("avx2,bmi,bmi2,popcnt")
#else
#define FIRMNAME_WIDE_CODE
#endif

inline block_mask::Lanes pairs_at(const std::uint8_t* bytes, std::uint8_t first, std::uint8_t second) {
  return block_mask::equal(block_mask::load(bytes), first) & block_mask::equal(block_mask::load(bytes + 1), second);
}

inline block_mask::Lanes digit_after_at(const std::uint8_t* bytes, std::uint8_t first) {
  return block_mask::equal(block_mask::load(bytes), first) & block_mask::digits(block_mask::load(bytes + 1));
}

inline block_mask::Mask value_lanes(const std::uint8_t* bytes, std::uint8_t value) {
  return block_mask::mask_of(block_mask::equal(block_mask::load(bytes), value));
}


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
