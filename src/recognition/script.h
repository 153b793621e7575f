// Script texts: ";" comment lines, then the keyword "begin;".
#pragma once

#include "base/content.h"
#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// Accepts a script text and names it source path + ".txt".
bool detect_script(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

}  // namespace firmname
