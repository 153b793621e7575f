// Names of the plain kinds: the source path with an extension appended.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

#include "base/finding.h"
#include "base/name_buffer.h"

namespace firmname {

// out = source path + suffix; the empty name if the path ends with the
// suffix already (so a second run changes nothing), or with one of the
// extensions `named_by` (those of formats built on this kind, whose files
// are named as what they are), letters in any case, or if the name does
// not fit. Records the outcome in `finding`.
inline void name_with_suffix(NameBuffer& out, NativeView source_path, std::string_view suffix, Finding& finding,
                             std::span<const std::string_view> named_by = {}) {
  clear(out);
  finding.name_source = NameSource::path;
  const auto path_ends_with = [&](std::string_view ending) { return ends_with_ascii_folded(source_path, ending); };
  if (path_ends_with(suffix) || std::any_of(named_by.begin(), named_by.end(), path_ends_with)) {
    finding.no_name = NoNameReason::already_named;
  } else if (!append(out, source_path) || !append_ascii(out, suffix)) {
    clear(out);
    finding.no_name = NoNameReason::too_long;
  }
}

}  // namespace firmname
