// Archive packages: named after their descriptor (or, without a complete
// one, the source path), then a dot, the variant label and ".sfa".
#pragma once

#include "base/content.h"
#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// Family B packages whose flags mark an archive or image, of kind 16.
bool rule_archive_b(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

// Family A packages of content kind 3, whatever their attribute byte holds.
bool rule_archive_a(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

}  // namespace firmname
