// The descriptor: a few XML-like elements anywhere in a package body whose
// texts, joined, name the package. A plain byte scan, not an XML parser: no
// nesting, attributes, entities or whitespace handling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/content.h"
#include "base/name_buffer.h"

namespace firmname {

// Writes phone_revision_number_language (the texts of the elements
// phone-name, content-revision, content-number and language-variant-name)
// into `out`, converted from the ANSI code page; or leaves `out` empty when
// any of the four is missing. Each element counts at its first occurrence
// with a text of at most 31 bytes, no 0 byte, and the closing tag following;
// an empty element does not count. Texts are taken byte for byte.
void read_descriptor_name(Content content, NameBuffer& out);

// The same reading in steps, for a caller that walks the content once for
// this and another scan: start, continue to ever later ends, then write.
inline constexpr std::size_t kDescriptorFields = 4;
inline constexpr std::size_t kDescriptorTextMax = 31;

struct DescriptorField {
  std::array<std::uint8_t, kDescriptorTextMax> text{};
  std::size_t length = 0;  // 0 while not found
};

struct DescriptorSearch {
  Content content;
  std::size_t next = 0;  // the first position not yet examined, a multiple of 64
  std::array<DescriptorField, kDescriptorFields> fields{};
  unsigned missing = (1u << kDescriptorFields) - 1;  // bit f while field f is not found
};

// From position `from`, a multiple of 64, on, as though the search had
// examined the positions before it: the opening tags of the block before it
// may still be, since they can close in the block at `from`.
DescriptorSearch start_descriptor_search(Content content, std::size_t from = 0);
// Examines the positions before `end`, and perhaps a few more; true once
// all four elements are found (nothing is examined after that).
bool continue_descriptor_search(DescriptorSearch& search, std::size_t end);
// The name read so far: empty unless all four elements were found.
void write_descriptor_name(const DescriptorSearch& search, NameBuffer& out);

}  // namespace firmname
