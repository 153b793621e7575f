// Names of the plain kinds: the source path with an extension appended.
#pragma once

#include <string_view>

#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// out = source path + suffix; the empty name if the path ends with the
// suffix already (so a second run changes nothing) or if the name does not
// fit. Records the outcome in `finding`.
inline void name_with_suffix(NameBuffer& out, NativeView source_path, std::string_view suffix, Finding& finding) {
  clear(out);
  finding.name_source = NameSource::path;
  if (ends_with_ascii_folded(source_path, suffix)) {
    finding.no_name = NoNameReason::already_named;
  } else if (!append(out, source_path) || !append_ascii(out, suffix)) {
    clear(out);
    finding.no_name = NoNameReason::too_long;
  }
}

}  // namespace firmname
