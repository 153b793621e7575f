// The descriptor: a few XML-like elements anywhere in a package body whose
// texts, joined, name the package. A plain byte scan, not an XML parser: no
// nesting, attributes, entities or whitespace handling.
#pragma once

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

}  // namespace firmname
