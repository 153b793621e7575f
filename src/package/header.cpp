/*
 * Reads header fields at fixed offsets, finds the platform family and builds the variant label.
 * The platform code is looked up in two tables, and the table that holds it decides which offsets
 * are read and which form the label takes. A field past the content's end comes back as nothing,
 * and a label that needs it stays empty. Recording a package runs the same lookups to fill the
 * finding, then stores the label there.
 */
#include "package/header.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <span>

namespace firmname {

namespace {

struct PlatformEntry {
  std::uint32_t code;
  // A view of a literal, so a name handed out by the lookups stays valid for the whole run.
  std::string_view name;
};

constexpr PlatformEntry kFamilyAPlatforms[] = {
    {0x00000200, "DB3150"},
    {0x00002000, "DB3210"},
    {0x00020000, "DB3200"},
    {0x02000000, "DB3350"},
};

constexpr PlatformEntry kFamilyBPlatforms[] = {
    {0x00010000, "DB2000"}, {0x00030000, "DB2001"},  {0x00100000, "DB2010"},
    {0x00300000, "DB2012"}, {0x01000000, "PNX5230"}, {0x10000000, "DB2020"},
};

// Family A variant bits, in the order their suffixes follow one another.
// Bits 0x20, 0x40 and 0x80 add nothing.
struct VariantSuffix {
  std::uint8_t bit;
  std::string_view suffix;
};

constexpr VariantSuffix kVariantSuffixes[] = {
    {0x01, "_BLUE"}, {0x02, "_BROWN"}, {0x04, "_RED"}, {0x08, "_SERVICE"}, {0x10, "_TA"},
};

// Family B colour codes that have a name; any other is written in hex.
struct ColourName {
  std::uint32_t code;
  std::string_view text;
};

constexpr ColourName kColourNames[] = {
    {0x00000000, "RED"},
    {0x00000060, "BROWN"},
    {0xFFFFFFEF, "BLUE"},
};

std::optional<std::string_view> find_platform(std::span<const PlatformEntry> table, std::uint32_t code) {
  const auto entry =
      std::find_if(table.begin(), table.end(), [code](const PlatformEntry& e) { return e.code == code; });
  if (entry == table.end()) return std::nullopt;
  return entry->name;
}

// Appends printf-formatted text; the label's fixed size bounds every write.
template <typename... Args>
void append_format(VariantLabel& label, const char* format, Args... args) {
  const std::size_t room = label.text.size() - label.length;
  const int written = std::snprintf(label.text.data() + label.length, room, format, args...);
  // snprintf returns the length the full text would have had, so the step is capped at what was
  // really written. With room for 5, a text of 8 leaves 4 characters and the terminator, and the
  // length grows by 4. One place therefore stays free, room never falls to 0 and room - 1 cannot
  // wrap.
  if (written > 0) label.length += std::min(static_cast<std::size_t>(written), room - 1);
}

void append_text(VariantLabel& label, std::string_view text) {
  // The precision bounds the read, as a view need not end in a null character.
  append_format(label, "%.*s", static_cast<int>(text.size()), text.data());
}

VariantLabel family_a_label(std::string_view platform, std::int32_t cid, std::uint8_t variant_bits) {
  VariantLabel label;
  append_text(label, platform);
  append_format(label, "_CID%" PRId32, cid);
  // The table's order sets the order of the suffixes: bits 0x09 hold 0x01 and 0x08 and give
  // _BLUE_SERVICE. With no known bit set, the label ends after the CID.
  for (const VariantSuffix& variant : kVariantSuffixes) {
    if ((variant_bits & variant.bit) != 0) append_text(label, variant.suffix);
  }
  return label;
}

VariantLabel family_b_label(std::string_view platform, std::int32_t cid, std::uint32_t colour_code) {
  VariantLabel label;
  append_text(label, platform);
  // The underscore belongs here because a colour always follows; family A's suffixes bring their
  // own.
  append_format(label, "_CID%" PRId32 "_", cid);
  const auto* colour = std::find_if(std::begin(kColourNames), std::end(kColourNames),
                                    [colour_code](const ColourName& c) { return c.code == colour_code; });
  if (colour != std::end(kColourNames)) {
    append_text(label, colour->text);
  } else {
    // Written without leading zeros: code 0x0000001A becomes color1A.
    append_format(label, "color%" PRIX32, colour_code);
  }
  return label;
}

}  // namespace

bool has_package_magic(Content content) { return u16le_at(content, header_offset::kMagic) == kPackageMagic; }

std::optional<std::uint32_t> platform_code(Content content) { return u32le_at(content, header_offset::kPlatformCode); }

std::optional<std::uint32_t> colour_code_b(Content content) { return u32le_at(content, header_offset::kColourCodeB); }
std::optional<std::int32_t> cid_b(Content content) { return s32le_at(content, header_offset::kCidB); }
std::optional<std::uint32_t> body_offset_b(Content content) { return u32le_at(content, header_offset::kBodyOffsetB); }
std::optional<std::uint32_t> flags_b(Content content) { return u32le_at(content, header_offset::kFlagsB); }
std::optional<std::uint16_t> kind_b(Content content) { return u16le_at(content, header_offset::kKindB); }

std::optional<std::uint8_t> attribute_bits_a(Content content) {
  return byte_at(content, header_offset::kAttributeBitsA);
}
std::optional<std::int32_t> cid_a(Content content) { return s32le_at(content, header_offset::kCidA); }
std::optional<std::uint8_t> variant_bits_a(Content content) { return byte_at(content, header_offset::kVariantBitsA); }
std::optional<std::uint32_t> content_kind_a(Content content) { return u32le_at(content, header_offset::kContentKindA); }
std::optional<std::uint32_t> body_offset_a(Content content) { return u32le_at(content, header_offset::kBodyOffsetA); }

std::optional<std::string_view> platform_name_a(std::uint32_t code) { return find_platform(kFamilyAPlatforms, code); }
std::optional<std::string_view> platform_name_b(std::uint32_t code) { return find_platform(kFamilyBPlatforms, code); }

PlatformFamily platform_family(Content content) {
  const auto code = platform_code(content);
  if (!code) return PlatformFamily::none;
  if (platform_name_a(*code)) return PlatformFamily::a;
  if (platform_name_b(*code)) return PlatformFamily::b;
  return PlatformFamily::none;
}

bool is_sized_package_of(Content content, PlatformFamily family) {
  // The minimum covers the fields read later: family B's kind ends at 0x2F0 + 2 = 754, below 896,
  // and family A's body offset ends at 0x50 + 4 = 84 exactly. For `none` the choice does not
  // matter, but the test for it below does: without it, content of an unknown platform would match
  // `none`.
  const std::size_t minimum = family == PlatformFamily::b ? kMinFamilyBPackageSize : kMinFamilyAPackageSize;
  return family != PlatformFamily::none && content.size() >= minimum && has_package_magic(content) &&
         platform_family(content) == family;
}

VariantLabel make_variant_label(Content content) {
  const auto code = platform_code(content);
  if (!code) return {};
  if (const auto platform = platform_name_a(*code)) {
    const auto cid = cid_a(content);
    const auto variant_bits = variant_bits_a(content);
    // No partial labels: 52 bytes hold the family A CID at 0x30 but not the variant byte at 0x34,
    // so the result is empty.
    if (!cid || !variant_bits) return {};
    return family_a_label(*platform, *cid, *variant_bits);
  }
  if (const auto platform = platform_name_b(*code)) {
    const auto cid = cid_b(content);
    const auto colour = colour_code_b(content);
    if (!cid || !colour) return {};
    return family_b_label(*platform, *cid, *colour);
  }
  return {};
}

// With a code in neither table, family, platform and CID keep what the finding held before, while
// the label is still overwritten, with an empty one. The returned reference points into `finding`,
// so it lives as long as that does and changes if another package is recorded there.
const VariantLabel& record_package(Content content, FileKind kind, Finding& finding) {
  finding.kind = kind;
  if (const auto code = platform_code(content)) {
    if (const auto platform = platform_name_a(*code)) {
      finding.family = 'A';
      finding.platform = *platform;
      finding.cid = cid_a(content);
    } else if (const auto platform_b = platform_name_b(*code)) {
      finding.family = 'B';
      finding.platform = *platform_b;
      finding.cid = cid_b(content);
    }
  }
  finding.label = make_variant_label(content);
  return finding.label;
}

}  // namespace firmname
