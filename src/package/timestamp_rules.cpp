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

// The kinds of byte a pattern tests: each of its literal bytes, and '#'
// for the digits; and which kind each of its bytes is.
struct PatternKinds {
  std::array<char, 16> bytes{};
  std::size_t count = 0;
  std::array<std::size_t, 16> of_position{};
};

template <std::size_t N>
constexpr PatternKinds kinds_of(const Pattern<N>& pattern) {
  static_assert(N <= 16);
  PatternKinds kinds;
  for (std::size_t k = 0; k < N; ++k) {
    std::size_t kind = 0;
    while (kind < kinds.count && kinds.bytes[kind] != pattern.bytes[k]) ++kind;
    if (kind == kinds.count) kinds.bytes[kinds.count++] = pattern.bytes[k];
    kinds.of_position[k] = kind;
  }
  return kinds;
}

// The pattern's tests, in steps: a byte of one kind, or two digits in a row
// at once, from the masks of digit pairs.
struct PatternStep {
  std::size_t at = 0;
  std::size_t kind = 0;
  bool digit_pair = false;
};

template <const auto& pattern>
constexpr auto steps_of() {
  constexpr PatternKinds kinds = kinds_of(pattern);
  struct Steps {
    std::array<PatternStep, pattern.size()> steps{};
    std::size_t count = 0;
  } steps;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const bool pair = pattern.bytes[k] == '#' && k + 1 < pattern.size() && pattern.bytes[k + 1] == '#';
    steps.steps[steps.count++] = {k, kinds.of_position[k], pair};
    if (pair) ++k;
  }
  return steps;
}

template <const auto& pattern>
using KindMasks = std::array<block_mask::Mask, kinds_of(pattern).count>;

// For each kind of byte, the lanes of the 64 content bytes at `bytes` that
// hold one.
template <const auto& pattern>
KindMasks<pattern> masks_of_block(const std::uint8_t* bytes) {
  constexpr PatternKinds kinds = kinds_of(pattern);
  const auto block = block_mask::load(bytes);
  KindMasks<pattern> masks;
  for (std::size_t kind = 0; kind < kinds.count; ++kind) {
    const char byte = kinds.bytes[kind];
    masks[kind] = block_mask::mask_of(byte == '#' ? block_mask::digits(block)
                                                  : block_mask::equal(block, static_cast<std::uint8_t>(byte)));
  }
  return masks;
}

// The search costs one fixed amount per byte whatever the content holds:
// each block of 64 bytes is tested whole, from the masks of the kinds of
// byte the pattern tests in it and in the block before, for the lanes where
// the pattern ends. It returns the first position from `start` on where the
// pattern matches, of those with all of the pattern and more than
// kSearchEndMargin bytes from there in the content. 64-bit positions keep
// the bounds free of wrap-around for any start.
template <const auto& pattern>
std::optional<std::size_t> find_timestamp(Content content, std::uint32_t start) {
  constexpr auto steps = steps_of<pattern>();
  constexpr std::size_t digit = kinds_of(pattern).of_position[0];
  static_assert(pattern.bytes[0] == '#');
  constexpr std::size_t last = pattern.size() - 1;  // a match's last byte, from its first
  const std::uint64_t size = content.size();
  const std::uint64_t room = std::max<std::uint64_t>(pattern.size(), kSearchEndMargin + 1);
  if (size < room) return std::nullopt;
  const std::uint64_t end = size - room + 1;  // positions before this qualify
  // The 64 bytes from `at`: the content's own where they lie in it, else a
  // copy of those that do, padded with 0 bytes (neither a digit nor a
  // literal byte of either pattern).
  std::array<std::uint8_t, block_mask::kBlockSize> scratch;
  const auto block_at = [&](std::uint64_t at) -> const std::uint8_t* {
    if (at + block_mask::kBlockSize <= size) return content.data() + at;
    return block_mask::padded_copy(content, static_cast<std::size_t>(at), scratch, 0);
  };
  // Nothing before `start` counts: the block before the first is empty.
  KindMasks<pattern> before{};
  block_mask::Mask pairs_before = 0;
  // The blocks hold the last bytes of matches that start before `end`.
  for (std::uint64_t p = start; p < end + last; p += block_mask::kBlockSize) {
    const KindMasks<pattern> here = masks_of_block<pattern>(block_at(p));
    // Lanes that end a pair of digits.
    const block_mask::Mask pairs = here[digit] & block_mask::behind(before[digit], here[digit], 1);
    block_mask::Mask ends = ~block_mask::Mask{0};
    for (std::size_t s = 0; s < steps.count; ++s) {
      const PatternStep& step = steps.steps[s];
      ends &= step.digit_pair ? block_mask::behind(pairs_before, pairs, last - step.at - 1)
                              : block_mask::behind(before[step.kind], here[step.kind], last - step.at);
    }
    if (end + last - p < block_mask::kBlockSize) {
      ends &= block_mask::lanes_below(static_cast<std::size_t>(end + last - p));
    }
    if (ends != 0) return static_cast<std::size_t>(p + block_mask::lowest_lane(ends) - last);
    before = here;
    pairs_before = pairs;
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
