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

// False when `head`, the first bytes of a content of `size` bytes, is all
// that classify_content needs of it: the name and the finding it gives for
// the head are those it would give for the whole content. True where they
// might not be (a package header, whose rules read the body; a script text
// whose comment lines go on past the head; a head too short to tell).
bool content_needs_more(Content head, std::uint64_t size);

}  // namespace firmname
