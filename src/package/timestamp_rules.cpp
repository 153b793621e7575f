#include "package/timestamp_rules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "base/simd/dispatch.h"
#include "package/header.h"
#include "package/package_name.h"
#include "package/timestamp_scan.h"

namespace firmname {

std::optional<std::size_t> find_timestamp_b(Content content, std::uint32_t start) {
  return simd::pick(search_timestamp_b<simd::Scalar>, search_timestamp_b<simd::Sse2>, search_timestamp_b<simd::Avx2>)(
      content, start);
}

std::optional<std::size_t> find_timestamp_a(Content content, std::uint32_t start) {
  return simd::pick(search_timestamp_a<simd::Scalar>, search_timestamp_a<simd::Sse2>, search_timestamp_a<simd::Avx2>)(
      content, start);
}

namespace {

// Family A: the characters of the timestamp kept in its compact form
// (YYMMDD, then HHMM), and where the text after it starts.
constexpr std::array<std::size_t, 6> kFamilyADatePicks = {2, 3, 5, 6, 8, 9};
constexpr std::array<std::size_t, 4> kFamilyATimePicks = {11, 12, 14, 15};
constexpr std::size_t kFamilyATextStart = 17;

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
