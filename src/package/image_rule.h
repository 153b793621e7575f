// Image packages: named after their descriptor (".fbn"), else their
// revision strings and the model table (".mbn"), else the source path
// (".ssw"), with a dot and the variant label before the extension.
#pragma once

#include "base/content.h"
#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// Family B packages whose flags mark an archive or image, of any kind but
// 16; family A packages of content kind 0. The last rule of the chain.
bool rule_image(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

}  // namespace firmname
