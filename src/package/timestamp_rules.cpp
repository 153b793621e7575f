#include "package/timestamp_rules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "base/block_mask.h"
#include "package/header.h"
#include "package/package_name.h"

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

// Family A: the characters of the timestamp kept in its compact form
// (YYMMDD, then HHMM), and where the text after it starts.
constexpr std::array<std::size_t, 6> kFamilyADatePicks = {2, 3, 5, 6, 8, 9};
constexpr std::array<std::size_t, 4> kFamilyATimePicks = {11, 12, 14, 15};
constexpr std::size_t kFamilyATextStart = 17;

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
constexpr std::size_t kBlockReach = 2 * block_mask::kBlockSize;

// The lanes j of the block at `bytes` that have each literal byte of the
// pattern at j plus its offset. The bytes at each offset are loaded as a
// block of their own, so the tests combine lane by lane.
template <const auto& pattern>
block_mask::Mask literal_starts(const std::uint8_t* bytes) {
  constexpr PatternTests tests = tests_of(pattern);
  static_assert(tests.literal_count > 0 && tests.literals[tests.literal_count - 1] < block_mask::kBlockSize);
  const auto literal_at = [&](std::size_t k) {
    const std::size_t at = tests.literals[k];
    return block_mask::equal(block_mask::load(bytes + at), static_cast<std::uint8_t>(pattern.bytes[at]));
  };
  block_mask::Lanes lanes = literal_at(0);
  for (std::size_t k = 1; k < tests.literal_count; ++k) lanes = lanes & literal_at(k);
  return block_mask::mask_of(lanes);
}

inline block_mask::Mask digits_at(const std::uint8_t* bytes) {
  return block_mask::mask_of(block_mask::digits(block_mask::load(bytes)));
}

// The search costs one fixed amount per byte whatever the content holds:
// each block of 64 positions is tested whole, the literal bytes of the
// pattern from blocks loaded at their offsets, its digits from the digit
// masks of the block and of the next one. It returns the first position
// from `start` on where the pattern matches, of those with all of the
// pattern and more than kSearchEndMargin bytes from there in the content.
// 64-bit positions keep the bounds free of wrap-around for any start.
template <const auto& pattern>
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
    return block_mask::padded_copy(content, static_cast<std::size_t>(at), scratch, 0);
  };
  block_mask::Mask digits = digits_at(block_at(start));
  for (std::uint64_t p = start; p < end; p += block_mask::kBlockSize) {
    const std::uint8_t* bytes = block_at(p);
    const block_mask::Mask next_digits = digits_at(bytes + block_mask::kBlockSize);
    // Digit pairs start at lanes 0 to 126 of the two blocks; no step reads
    // one past lane 64 + 14.
    const block_mask::Mask pairs = digits & block_mask::ahead(digits, next_digits, 1);
    const block_mask::Mask next_pairs = next_digits & next_digits >> 1;
    block_mask::Mask match = literal_starts<pattern>(bytes);
    for (std::size_t s = 0; s < tests.digit_step_count; ++s) {
      const PatternStep& step = tests.digit_steps[s];
      match &= step.digit_pair ? block_mask::ahead(pairs, next_pairs, step.at)
                               : block_mask::ahead(digits, next_digits, step.at);
    }
    if (end - p < block_mask::kBlockSize) match &= block_mask::lanes_below(static_cast<std::size_t>(end - p));
    if (match != 0) return static_cast<std::size_t>(p + block_mask::lowest_lane(match));
    digits = next_digits;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_timestamp_b(Content content, std::uint32_t start) {
  return find_timestamp<kFamilyBTimestamp>(content, start);
}

std::optional<std::size_t> find_timestamp_a(Content content, std::uint32_t start) {
  return find_timestamp<kFamilyATimestamp>(content, start);
}

namespace {

// The text from `p` to the first 0 byte or the end of the content.
std::span<const std::uint8_t> text_from(Content content, std::size_t p) {
  const Content rest = content.subspan(p);
  const void* zero = std::memchr(rest.data(), 0, rest.size());
  if (zero == nullptr) return rest;
  return rest.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - rest.data()));
}

// YYYY-MM-DD hh:mm... -> "YYMMDD hhmm " and the text from index 17. The
// first 16 bytes are the matched ASCII pattern, one character each.
bool append_compact_family_a(NameBuffer& stem, std::span<const std::uint8_t> text) {
  std::array<char, 12> compact{};
  std::size_t n = 0;
  for (const std::size_t pick : kFamilyADatePicks) compact[n++] = static_cast<char>(text[pick]);
  compact[n++] = ' ';
  for (const std::size_t pick : kFamilyATimePicks) compact[n++] = static_cast<char>(text[pick]);
  compact[n++] = ' ';
  const auto rest = text.size() > kFamilyATextStart ? text.subspan(kFamilyATextStart) : std::span<const std::uint8_t>{};
  return append_ascii(stem, {compact.data(), n}) && append_ansi(stem, rest);
}

// Writes the name of an accepted timestamped package: the timestamp stem
// when the search found one, else the source path.
template <typename AppendStem>
void name_timestamped(Content content, NativeView source_path, std::optional<std::size_t> found, AppendStem append_stem,
                      NameBuffer& out, Finding& finding) {
  const VariantLabel& label = record_package(content, FileKind::timestamped_package, finding);
  if (!found) {
    write_package_name(out, source_path, NameSource::path, label, {}, finding);
    return;
  }
  NameBuffer stem;
  if (!append_stem(stem, text_from(content, *found))) {
    refuse_long_stem(out, NameSource::timestamp, finding);  // left alone rather than cut
    return;
  }
  write_package_name(out, text_of(stem), NameSource::timestamp, label, {}, finding);
}

}  // namespace

bool rule_timestamp_b(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (!is_sized_package_of(content, PlatformFamily::b)) return false;
  const auto flags = flags_b(content);
  const auto body_offset = body_offset_b(content);
  if (!flags || (*flags & kFamilyBArchiveOrImageFlag) != 0 || !body_offset) return false;

  // 32-bit arithmetic, as the header's own: a huge offset wraps around.
  const std::uint32_t start = *body_offset + static_cast<std::uint32_t>(kMinFamilyBPackageSize);
  const auto found = find_timestamp_b(content, start);
  name_timestamped(
      content, source_path, found,
      [](NameBuffer& stem, std::span<const std::uint8_t> text) { return append_ansi(stem, text); }, out, finding);
  return true;
}

bool rule_timestamp_a(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (!is_sized_package_of(content, PlatformFamily::a)) return false;
  const auto attributes = attribute_bits_a(content);
  const auto body_offset = body_offset_a(content);
  if (!attributes || (*attributes & kFamilyATimestampAttribute) == 0 ||
      content_kind_a(content) != kFamilyATimestampedKind || !body_offset) {
    return false;
  }

  // Rounded up to a multiple of 8 in 32-bit arithmetic (wraps near 2^32).
  const std::uint32_t start = (*body_offset + 7u) & ~std::uint32_t{7};
  const auto found = find_timestamp_a(content, start);
  name_timestamped(content, source_path, found, append_compact_family_a, out, finding);
  return true;
}

}  // namespace firmname
