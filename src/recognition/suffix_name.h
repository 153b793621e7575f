// Names of the plain kinds: the source path with an extension appended.
#pragma once

#include <string_view>

#include "base/name_buffer.h"

namespace firmname {

// out = source path + suffix, or the empty name if that does not fit.
inline void name_with_suffix(NameBuffer& out, NativeView source_path, std::string_view suffix) {
  clear(out);
  if (!append(out, source_path) || !append_ascii(out, suffix)) clear(out);
}

}  // namespace firmname
