// Script texts: ";" comment lines, then the keyword "begin;".
#pragma once

#include "base/content.h"
#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// Accepts a script text and names it source path + ".txt".
bool detect_script(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

// Whether detect_script accepts or refuses every content that starts with
// `head` alike: the comment lines end within it, and the keyword and the
// byte after it would lie within it too.
bool script_decided_by(Content head);

}  // namespace firmname
