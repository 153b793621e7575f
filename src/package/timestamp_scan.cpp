// The timestamp searches, compiled once per instruction set
// (base/simd/instance.h).
#include "package/timestamp_scan.h"

#include <algorithm>
#include <array>

#include "base/simd/instance.h"

namespace firmname {

namespace {

// '#' stands for a digit (0x30 to 0x39); every other byte for itself.
template <std::size_t N>
struct Pattern {
  char bytes[N + 1];  // with the literal's terminator
  static constexpr std::size_t size() { return N; }
};
template <std::size_t L>
Pattern(const char (&)[L]) -> Pattern<L - 1>;

constexpr Pattern kFamilyBTimestamp{"###### #### "};
constexpr Pattern kFamilyATimestamp{"####-##-## ##:##"};

// Both searches stop where no more than 12 bytes remain after a position,
// so a family B timestamp that ends the content is not found.
constexpr std::uint64_t kSearchEndMargin = 12;

// A pattern's tests in two sets: its literal bytes, each at its offset, and
// its digits as steps of one digit or of two in a row, the latter tested
// at once from the mask of digit pairs.
struct PatternStep {
  std::size_t at = 0;
  bool digit_pair = false;
};

struct PatternTests {
  std::array<std::size_t, 16> literals{};
  std::size_t literal_count = 0;
  std::array<PatternStep, 16> digit_steps{};
  std::size_t digit_step_count = 0;
};

template <std::size_t N>
constexpr PatternTests tests_of(const Pattern<N>& pattern) {
  static_assert(N <= 16);
  PatternTests tests;
  for (std::size_t k = 0; k < N; ++k) {
    if (pattern.bytes[k] != '#') {
      tests.literals[tests.literal_count++] = k;
      continue;
    }
    const bool pair = k + 1 < N && pattern.bytes[k + 1] == '#';
    tests.digit_steps[tests.digit_step_count++] = {k, pair};
    if (pair) ++k;
  }
  return tests;
}

// How far a block's test reads: its own 64 bytes and the next block's.
constexpr std::size_t kBlockReach = 2 * simd::kBlockSize;

// The lanes j of the block at `bytes` that have each literal byte of the
// pattern at j plus its offset. The bytes at each offset are loaded as a
// block of their own, so the tests combine lane by lane.
template <typename V, const auto& pattern>
simd::Mask literal_starts(const std::uint8_t* bytes) {
  constexpr PatternTests tests = tests_of(pattern);
  static_assert(tests.literal_count > 0 && tests.literals[tests.literal_count - 1] < simd::kBlockSize);
  const auto literal_at = [&](std::size_t k) {
    const std::size_t at = tests.literals[k];
    return V::equal(V::load(bytes + at), static_cast<std::uint8_t>(pattern.bytes[at]));
  };
  typename V::Lanes lanes = literal_at(0);
  for (std::size_t k = 1; k < tests.literal_count; ++k) lanes = lanes & literal_at(k);
  return V::mask_of(lanes);
}

template <typename V>
simd::Mask digits_at(const std::uint8_t* bytes) {
  return V::mask_of(V::digits(V::load(bytes)));
}

// The search costs one fixed amount per byte whatever the content holds:
// each block of 64 positions is tested whole, the literal bytes of the
// pattern from blocks loaded at their offsets, its digits from the digit
// masks of the block and of the next one. It returns the first position
// from `start` on where the pattern matches, of those with all of the
// pattern and more than kSearchEndMargin bytes from there in the content.
// 64-bit positions keep the bounds free of wrap-around for any start.
template <typename V, const auto& pattern>
std::optional<std::size_t> find_timestamp(Content content, std::uint32_t start) {
  constexpr PatternTests tests = tests_of(pattern);
  const std::uint64_t size = content.size();
  const std::uint64_t room = std::max<std::uint64_t>(pattern.size(), kSearchEndMargin + 1);
  if (size < room) return std::nullopt;
  const std::uint64_t end = size - room + 1;  // positions before this qualify
  if (start >= end) return std::nullopt;
  // The bytes a block's test reads: the content's own where they lie in
  // it, else a copy of those that do, padded with 0 bytes (neither a digit
  // nor a literal byte of either pattern).
  std::array<std::uint8_t, kBlockReach> scratch;
  const auto block_at = [&](std::uint64_t at) -> const std::uint8_t* {
    if (at + kBlockReach <= size) return content.data() + at;
    return simd::padded_copy(content, static_cast<std::size_t>(at), scratch, 0);
  };
  simd::Mask digits = digits_at<V>(block_at(start));
  for (std::uint64_t p = start; p < end; p += simd::kBlockSize) {
    const std::uint8_t* bytes = block_at(p);
    const simd::Mask next_digits = digits_at<V>(bytes + simd::kBlockSize);
    // Digit pairs start at lanes 0 to 126 of the two blocks; no step reads
    // one past lane 64 + 14.
    const simd::Mask pairs = digits & simd::ahead(digits, next_digits, 1);
    const simd::Mask next_pairs = next_digits & next_digits >> 1;
    simd::Mask match = literal_starts<V, pattern>(bytes);
    for (std::size_t s = 0; s < tests.digit_step_count; ++s) {
      const PatternStep& step = tests.digit_steps[s];
      match &= step.digit_pair ? simd::ahead(pairs, next_pairs, step.at) : simd::ahead(digits, next_digits, step.at);
    }
    if (end - p < simd::kBlockSize) match &= simd::lanes_below(static_cast<std::size_t>(end - p));
    if (match != 0) return static_cast<std::size_t>(p + simd::lowest_lane(match));
    digits = next_digits;
  }
  return std::nullopt;
}

}  // namespace

template <typename V>
std::optional<std::size_t> search_timestamp_b(Content content, std::uint32_t start) {
  return find_timestamp<V, kFamilyBTimestamp>(content, start);
}

template <typename V>
std::optional<std::size_t> search_timestamp_a(Content content, std::uint32_t start) {
  return find_timestamp<V, kFamilyATimestamp>(content, start);
}

template std::optional<std::size_t> search_timestamp_b<simd::Instance>(Content, std::uint32_t);
template std::optional<std::size_t> search_timestamp_a<simd::Instance>(Content, std::uint32_t);

}  // namespace firmname

#include "base/simd/instance_end.h"
