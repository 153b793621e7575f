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

// An opening tag found whole whose text a closing tag may still end: where
// the text starts, and the last position a closing tag can lie at to end
// it (before the text's first 0 byte, at most 31 bytes on; 0 for none).
struct DescriptorText {
  std::size_t start = 0;
  std::size_t last_end = 0;
};

// A field's last three such, the newest first. More never matter: the
// first of four opening tags lies too far from any closing tag after the
// fourth.
struct alignas(64) DescriptorTexts {
  std::array<DescriptorText, 3> newest_first{};
};

struct DescriptorSearch {
  Content content;
  std::size_t next = 0;  // the first position not yet examined, a multiple of 64
  std::array<DescriptorField, kDescriptorFields> fields{};
  std::array<DescriptorTexts, kDescriptorFields> texts{};
  unsigned missing = (1u << kDescriptorFields) - 1;  // bit f while field f is not found
  unsigned pending = 0;                              // bit f while field f may have texts
  std::size_t examined_end = 0;                      // just after the last block examined closely
};

DescriptorSearch start_descriptor_search(Content content);
// Examines the positions before `end`, and perhaps a few more; true once
// all four elements are found (nothing is examined after that).
bool continue_descriptor_search(DescriptorSearch& search, std::size_t end);
// The name read so far: empty unless all four elements were found.
void write_descriptor_name(const DescriptorSearch& search, NameBuffer& out);

}  // namespace firmname
