// Bit masks over blocks of 64 content bytes: bit j of a mask says whether
// byte j of the block has a property. The block scans test 64 positions at
// once with them and look closer only at the positions a mask leaves, so
// their cost per byte is small and the same whatever the content holds.
//
// SSE2 where the processor has it (every x86-64, the Windows build too),
// plain loops elsewhere; defining FIRMNAME_PORTABLE_BLOCK_MASK picks the
// plain loops anywhere, which the tests do to hold both to one reference.
//
// A scan loads a block only where 64 bytes remain; before the content's
// end it loads a copy padded with bytes it does not look for (padded_copy).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/content.h"

#if defined(__SSE2__) && !defined(FIRMNAME_PORTABLE_BLOCK_MASK)
#include <emmintrin.h>
#define FIRMNAME_BLOCK_MASK_SSE2 1
#endif

namespace firmname::block_mask {

inline constexpr std::size_t kBlockSize = 64;
using Mask = std::uint64_t;

#if defined(FIRMNAME_BLOCK_MASK_SSE2)

struct Block {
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
Mask lanes_where(const Block& block, Test test) {
  Mask mask = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    mask |= static_cast<Mask>(static_cast<std::uint16_t>(_mm_movemask_epi8(test(block.parts[k])))) << (16 * k);
  }
  return mask;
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

inline Mask equal(const Block& block, std::uint8_t value) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  return detail::lanes_where(block, [&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
}

inline Mask in_range(const Block& block, std::uint8_t low, std::uint8_t high) {
  return detail::lanes_where(block, [&](__m128i bytes) { return detail::in_range(bytes, low, high); });
}

// The letter in either case; `lower_letter` is an ASCII lower-case letter.
inline Mask equal_letter(const Block& block, std::uint8_t lower_letter) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(lower_letter));
  const __m128i case_bit = _mm_set1_epi8(0x20);
  return detail::lanes_where(block, [&](__m128i bytes) { return _mm_cmpeq_epi8(_mm_or_si128(bytes, case_bit), wanted); });
}

// Lanes whose bytes differ in `a` and `b` once ASCII letters are folded to
// one case.
inline Mask differ_ignoring_case(const Block& a, const Block& b) {
  Mask same = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i equal = _mm_cmpeq_epi8(detail::fold_case(a.parts[k]), detail::fold_case(b.parts[k]));
    same |= static_cast<Mask>(static_cast<std::uint16_t>(_mm_movemask_epi8(equal))) << (16 * k);
  }
  return ~same;
}

#else

struct Block {
  std::array<std::uint8_t, kBlockSize> bytes;
};

inline Block load(const std::uint8_t* bytes) {
  Block block;
  std::memcpy(block.bytes.data(), bytes, kBlockSize);
  return block;
}

namespace detail {

template <typename Test>
Mask lanes_where(const Block& block, Test test) {
  Mask mask = 0;
  for (std::size_t j = 0; j < kBlockSize; ++j) mask |= static_cast<Mask>(test(block.bytes[j]) ? 1 : 0) << j;
  return mask;
}

constexpr std::uint8_t fold_case(std::uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte; }

}  // namespace detail

inline Mask equal(const Block& block, std::uint8_t value) {
  return detail::lanes_where(block, [&](std::uint8_t byte) { return byte == value; });
}

inline Mask in_range(const Block& block, std::uint8_t low, std::uint8_t high) {
  return detail::lanes_where(block, [&](std::uint8_t byte) { return byte >= low && byte <= high; });
}

inline Mask equal_letter(const Block& block, std::uint8_t lower_letter) {
  return detail::lanes_where(block, [&](std::uint8_t byte) { return (byte | 0x20) == lower_letter; });
}

inline Mask differ_ignoring_case(const Block& a, const Block& b) {
  Mask differ = 0;
  for (std::size_t j = 0; j < kBlockSize; ++j) {
    differ |= static_cast<Mask>(detail::fold_case(a.bytes[j]) != detail::fold_case(b.bytes[j]) ? 1 : 0) << j;
  }
  return differ;
}

#endif

inline Mask digits(const Block& block) { return in_range(block, '0', '9'); }

// The lanes before `count` (all of them from 64 on).
constexpr Mask lanes_below(std::size_t count) {
  return count >= kBlockSize ? ~Mask{0} : (Mask{1} << count) - 1;
}

// Lane j of the result is lane j + k of the 128 lanes `here` then `next`:
// the property `k` bytes further on. 0 <= k < 64.
constexpr Mask ahead(Mask here, Mask next, std::size_t k) {
  return k == 0 ? here : here >> k | next << (kBlockSize - k);
}

// Lane j of the result: whether any of lanes j + from to j + to of `here`
// then `next` is set. from <= to < 64.
template <std::size_t from, std::size_t to>
constexpr Mask any_ahead(Mask here, Mask next) {
  static_assert(from <= to && to < kBlockSize);
  Mask any = 0;
  for (std::size_t k = from; k <= to; ++k) any |= ahead(here, next, k);
  return any;
}

inline std::size_t lowest_lane(Mask mask) { return static_cast<std::size_t>(std::countr_zero(mask)); }
constexpr Mask without_lowest(Mask mask) { return mask & (mask - 1); }

// The `reach` bytes from `at` (< content.size()) for a scan that reads that
// many from a block's start: the content itself where they lie in it, else
// `scratch` holding the bytes that remain and `fill` after them. The scan
// then masks out the lanes from content.size() - at on.
template <std::size_t reach>
const std::uint8_t* padded_copy(Content content, std::size_t at, std::array<std::uint8_t, reach>& scratch,
                                std::uint8_t fill) {
  if (content.size() - at >= reach) return content.data() + at;
  scratch.fill(fill);
  std::copy(content.begin() + static_cast<std::ptrdiff_t>(at), content.end(), scratch.begin());
  return scratch.data();
}

}  // namespace firmname::block_mask
