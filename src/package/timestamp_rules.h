// Timestamped packages: named after the build timestamp in their body, in
// its compact form YYMMDD HHMM and whatever text follows it, then a dot and
// the variant label. Without a timestamp the source path stands in.
#pragma once

#include <cstdint>
#include <optional>

#include "base/content.h"
#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// Family B packages whose flags mark them as timestamped. Body pattern
// "DDDDDD DDDD " (six digits, space, four digits, space).
bool rule_timestamp_b(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

// Family A packages with the timestamp attribute and content kind 1. Body
// pattern "DDDD-DD-DD DD:DD", shortened to YYMMDD HHMM and the rest of the
// text from its 18th character.
bool rule_timestamp_a(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

// Each search returns the first position from `start` on where the family's
// pattern lies whole in the content with more than 12 bytes from there to
// the content's end.
std::optional<std::size_t> find_timestamp_b(Content content, std::uint32_t start);
std::optional<std::size_t> find_timestamp_a(Content content, std::uint32_t start);

}  // namespace firmname
