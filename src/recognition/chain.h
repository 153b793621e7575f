// The recognition chain: decides what a loaded file is and names it.
#pragma once

#include "base/content.h"
#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// Tries each recogniser in turn; the first that accepts writes `out`,
// records what it found in `finding` and ends the chain. Returns whether the
// content was recognised. A recognised file may still get the empty name,
// which means: leave it as it is (`finding.no_name` says why).
bool classify_content(Content content, NativeView source_path, NameBuffer& out, Finding& finding);

}  // namespace firmname
