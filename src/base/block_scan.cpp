/*
 * Steps through bytes 64 at a time to find the next block where one byte is followed by another,
 * or by a digit, so that a scan can skip the blocks between. The two general searches choose on
 * each call between a narrow loop over block masks and a wide AVX2 loop. That choice rests on a
 * processor test made once and on one atomic flag. Without the SSE2 block masks, the wide entry
 * points forward to the narrow loops.
 */
#include "base/block_scan.h"

#include <atomic>

#include "base/block_mask.h"

namespace firmname::block_scan {

using block_mask::kBlockSize;

std::size_t next_block_with_pair_narrow(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first, std::uint8_t second) {
  // Steps are whole blocks counted from `from`, so the result may pass `end`: from 10 with `end`
  // 100 and no match, the loop tests 10 and 74 and returns 138. A block that starts just before
  // `end` is still read whole with its follower, so up to 64 bytes from `end` on must be readable.
  std::size_t at = from;
  while (at < end && !block_mask::any(pairs_at(bytes + at, first, second))) at += kBlockSize;
  return at;
}

std::size_t next_block_with_digit_after_narrow(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                               std::uint8_t first) {
  std::size_t at = from;
  while (at < end && !block_mask::any(digit_after_at(bytes + at, first))) at += kBlockSize;
  return at;
}

#if defined(FIRMNAME_BLOCK_MASK_SSE2)

namespace {

std::atomic<bool> narrow_only{false};

// The search over blocks for a `first` followed by a `second`, or by a
// digit, testing each block's lanes at once without their mask.
template <bool kDigitFollows>
[[FIRMNAME_WIDE_CODE]] std::size_t next_block_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                                   std::uint8_t first, std::uint8_t second) {
  const __m256i wanted_first = _mm256_set1_epi8(static_cast<char>(first));
  const __m256i wanted_second = _mm256_set1_epi8(static_cast<char>(second));
  std::size_t at = from;
  for (; at < end; at += kBlockSize) {
    const std::uint8_t* const block = bytes + at;
    // Loading one byte further on lines each follower up with its own first byte, so a plain AND
    // pairs them. The high half reads bytes 33 to 64, which catches a pair split across two
    // blocks.
    __m256i low = detail::load_32(block + 1);
    __m256i high = detail::load_32(block + 33);
    if constexpr (kDigitFollows) {
      low = detail::digits_32(low);
      high = detail::digits_32(high);
    } else {
      low = _mm256_cmpeq_epi8(low, wanted_second);
      high = _mm256_cmpeq_epi8(high, wanted_second);
    }
    low = _mm256_and_si256(low, _mm256_cmpeq_epi8(detail::load_32(block), wanted_first));
    high = _mm256_and_si256(high, _mm256_cmpeq_epi8(detail::load_32(block + 32), wanted_first));
    const __m256i pairs = _mm256_or_si256(low, high);
    // testz gives 1 when no lane is set, so 0 means a match somewhere in the block.
    if (_mm256_testz_si256(pairs, pairs) == 0) break;
  }
  return at;
}

}  // namespace

bool has_wide_vectors() {
  // All four are needed, because FIRMNAME_WIDE_CODE lets the compiler use any of them.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  // The flag guards no other data, so relaxed order is enough.
  return has && !narrow_only.load(std::memory_order_relaxed);
}

void use_narrow_vectors_only(bool narrow) { narrow_only.store(narrow, std::memory_order_relaxed); }

// The processor isn't tested here: the caller must have done so, as AVX2 code faults on a
// processor without it.
std::size_t next_block_with_pair_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                      std::uint8_t second) {
  return next_block_wide<false>(bytes, from, end, first, second);
}

std::size_t next_block_with_digit_after_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                             std::uint8_t first) {
  return next_block_wide<true>(bytes, from, end, first, 0);
}

#else

bool has_wide_vectors() { return false; }

void use_narrow_vectors_only(bool) {}

std::size_t next_block_with_pair_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                      std::uint8_t second) {
  return next_block_with_pair_narrow(bytes, from, end, first, second);
}

std::size_t next_block_with_digit_after_wide(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                             std::uint8_t first) {
  return next_block_with_digit_after_narrow(bytes, from, end, first);
}

#endif

std::size_t next_block_with_pair(const std::uint8_t* bytes, std::size_t from, std::size_t end, std::uint8_t first,
                                 std::uint8_t second) {
  return has_wide_vectors() ? next_block_with_pair_wide(bytes, from, end, first, second)
                            : next_block_with_pair_narrow(bytes, from, end, first, second);
}

std::size_t next_block_with_digit_after(const std::uint8_t* bytes, std::size_t from, std::size_t end,
                                        std::uint8_t first) {
  return has_wide_vectors() ? next_block_with_digit_after_wide(bytes, from, end, first)
                            : next_block_with_digit_after_narrow(bytes, from, end, first);
}

}  // namespace firmname::block_scan
