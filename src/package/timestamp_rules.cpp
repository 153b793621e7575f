#include "package/timestamp_rules.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "package/header.h"
#include "package/package_name.h"

namespace firmname {

namespace {

// '#' stands for a digit (0x30 to 0x39); every other byte for itself.
constexpr std::string_view kFamilyBTimestamp = "###### #### ";
constexpr std::string_view kFamilyATimestamp = "####-##-## ##:##";

// Both searches stop where no more than 12 bytes remain after a position,
// so a family B timestamp that ends the content is not found.
constexpr std::uint64_t kSearchEndMargin = 12;

// Family A: the characters of the timestamp kept in its compact form
// (YYMMDD, then HHMM), and where the text after it starts.
constexpr std::array<std::size_t, 6> kFamilyADatePicks = {2, 3, 5, 6, 8, 9};
constexpr std::array<std::size_t, 4> kFamilyATimePicks = {11, 12, 14, 15};
constexpr std::size_t kFamilyATextStart = 17;

bool matches_at(Content content, std::size_t p, std::string_view pattern) {
  if (p > content.size() || content.size() - p < pattern.size()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    const std::uint8_t byte = content[p + k];
    if (pattern[k] == '#' ? !is_digit(byte) : byte != static_cast<std::uint8_t>(pattern[k])) return false;
  }
  return true;
}

// The first position from `start` on where the pattern matches. Every
// position is tested with a fixed number of byte reads (a digit first), so
// the search is linear in the content's size; 64-bit positions keep the
// bound free of wrap-around for any start.
std::optional<std::size_t> find_timestamp(Content content, std::uint32_t start, std::string_view pattern) {
  const std::uint64_t size = content.size();
  for (std::uint64_t p = start; p + kSearchEndMargin < size; ++p) {
    const auto at = static_cast<std::size_t>(p);
    if (is_digit(content[at]) && matches_at(content, at, pattern)) return at;
  }
  return std::nullopt;
}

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
  const auto rest = text.size() > kFamilyATextStart ? text.subspan(kFamilyATextStart)
                                                    : std::span<const std::uint8_t>{};
  return append_ascii(stem, {compact.data(), n}) && append_ansi(stem, rest);
}

// Writes the name of an accepted timestamped package: the timestamp stem
// when the search found one, else the source path.
template <typename AppendStem>
void name_timestamped(Content content, NativeView source_path, std::optional<std::size_t> found,
                      AppendStem append_stem, NameBuffer& out) {
  const VariantLabel label = make_variant_label(content);
  if (!found) {
    write_package_name(out, source_path, StemOrigin::source_path, label);
    return;
  }
  NameBuffer stem;
  if (!append_stem(stem, text_from(content, *found))) {
    clear(out);  // Too long for a name: left alone rather than cut.
    return;
  }
  write_package_name(out, text_of(stem), StemOrigin::content, label);
}

}  // namespace

bool rule_timestamp_b(Content content, NativeView source_path, NameBuffer& out) {
  if (content.size() < kMinFamilyBPackageSize || !has_package_magic(content) ||
      platform_family(content) != PlatformFamily::b) {
    return false;
  }
  const auto flags = flags_b(content);
  const auto body_offset = body_offset_b(content);
  if (!flags || (*flags & kFamilyBArchiveOrImageFlag) != 0 || !body_offset) return false;

  // 32-bit arithmetic, as the header's own: a huge offset wraps around.
  const std::uint32_t start = *body_offset + static_cast<std::uint32_t>(kMinFamilyBPackageSize);
  const auto found = find_timestamp(content, start, kFamilyBTimestamp);
  name_timestamped(content, source_path, found,
                   [](NameBuffer& stem, std::span<const std::uint8_t> text) { return append_ansi(stem, text); },
                   out);
  return true;
}

bool rule_timestamp_a(Content content, NativeView source_path, NameBuffer& out) {
  if (content.size() < kMinFamilyAPackageSize || !has_package_magic(content) ||
      platform_family(content) != PlatformFamily::a) {
    return false;
  }
  const auto attributes = attribute_bits_a(content);
  const auto body_offset = body_offset_a(content);
  if (!attributes || (*attributes & kFamilyATimestampAttribute) == 0 ||
      content_kind_a(content) != kFamilyATimestampedKind || !body_offset) {
    return false;
  }

  // Rounded up to a multiple of 8 in 32-bit arithmetic (wraps near 2^32).
  const std::uint32_t start = (*body_offset + 7u) & ~std::uint32_t{7};
  const auto found = find_timestamp(content, start, kFamilyATimestamp);
  name_timestamped(content, source_path, found, append_compact_family_a, out);
  return true;
}

}  // namespace firmname
