// The package header: the fields the package rules read, the two platform
// families and the variant label every package name carries.
//
// A package begins with the header (magic 0xBEBA, little-endian). Its
// platform code decides the family, and the family decides which fields
// mean what: family A and family B put the CID, the body offset and the
// kind marks in different places. Every accessor is bounded by the content:
// a field that would lie past the end reads as absent, which never matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/content.h"
#include "base/finding.h"
#include "base/variant_label.h"

namespace firmname {

inline constexpr std::uint16_t kPackageMagic = 0xBEBA;

// Sizes the timestamp and archive rules demand before they read a family's
// fields (the image rule demands none).
inline constexpr std::size_t kMinFamilyBPackageSize = 896;
inline constexpr std::size_t kMinFamilyAPackageSize = 84;

// Family B: bit of the flags word. Clear on timestamped packages; set on
// archives and images.
inline constexpr std::uint32_t kFamilyBArchiveOrImageFlag = 0x200;
// Family B: the kind that marks an archive (any other kind is an image).
inline constexpr std::uint16_t kFamilyBArchiveKind = 16;
// Family A: the attribute bit that timestamped packages must carry.
inline constexpr std::uint8_t kFamilyATimestampAttribute = 0x04;
// Family A: values of the content kind.
inline constexpr std::uint32_t kFamilyAImageKind = 0;
inline constexpr std::uint32_t kFamilyATimestampedKind = 1;
inline constexpr std::uint32_t kFamilyAArchiveKind = 3;

// Where the header keeps each field.
namespace header_offset {
inline constexpr std::size_t kMagic = 0;            // u16, both families
inline constexpr std::size_t kColourCodeB = 4;      // u32
inline constexpr std::size_t kAttributeBitsA = 4;   // u8, low byte of the same word
inline constexpr std::size_t kPlatformCode = 8;     // u32, both families
inline constexpr std::size_t kCidB = 0x10;          // s32
inline constexpr std::size_t kCidA = 0x30;          // s32
inline constexpr std::size_t kVariantBitsA = 0x34;  // u8
inline constexpr std::size_t kContentKindA = 0x44;  // u32
inline constexpr std::size_t kBodyOffsetA = 0x50;   // u32
inline constexpr std::size_t kBodyOffsetB = 0x228;  // u32, counted from kMinFamilyBPackageSize
inline constexpr std::size_t kFlagsB = 0x2C0;       // u32
inline constexpr std::size_t kKindB = 0x2F0;        // u16
}  // namespace header_offset

// --- Fields (absent when they would lie past the content's end) ---

// True when the content starts with the package magic.
bool has_package_magic(Content content);
std::optional<std::uint32_t> platform_code(Content content);

std::optional<std::uint32_t> colour_code_b(Content content);
std::optional<std::int32_t> cid_b(Content content);
std::optional<std::uint32_t> body_offset_b(Content content);
std::optional<std::uint32_t> flags_b(Content content);
std::optional<std::uint16_t> kind_b(Content content);

std::optional<std::uint8_t> attribute_bits_a(Content content);
std::optional<std::int32_t> cid_a(Content content);
std::optional<std::uint8_t> variant_bits_a(Content content);
std::optional<std::uint32_t> content_kind_a(Content content);
std::optional<std::uint32_t> body_offset_a(Content content);

// --- Platform families ---

// The platform name of a code of the family, or nothing. Codes are compared
// whole, never as bit sets.
std::optional<std::string_view> platform_name_a(std::uint32_t code);
std::optional<std::string_view> platform_name_b(std::uint32_t code);

enum class PlatformFamily { none, a, b };

// The family of the content's platform code (family A is tried first; the
// tables do not overlap). `none` also when the code lies past the end.
PlatformFamily platform_family(Content content);

// The first tests of the timestamp and archive rules: the content is at
// least the family's minimum size, starts with the magic and has a
// platform code of that family (a or b).
bool is_sized_package_of(Content content, PlatformFamily family);

// --- Variant label ---

// The label of the content's header, such as DB2010_CID29_RED or
// DB3150_CID52_BLUE_SERVICE; empty when the platform code is in neither
// family or a field the label needs lies past the content's end.
VariantLabel make_variant_label(Content content);

// Records an accepted package of `kind` in `finding`: its family, platform,
// CID and label (the label is returned for the name).
const VariantLabel& record_package(Content content, FileKind kind, Finding& finding);

}  // namespace firmname
