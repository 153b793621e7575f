// The name a package rule writes: stem, a dot, the variant label and the
// kind's extension.
#pragma once

#include <string_view>

#include "package/header.h"
#include "base/name_buffer.h"

namespace firmname {

// Where a stem came from. A content stem becomes a bare file name (the file
// moves into the working folder), so it must be one; a source path stem
// keeps the file's folder and is used as it stands.
enum class StemOrigin { source_path, content };

// out = stem + "." + label + extension ("" or, say, ".sfa"). The empty name
// (file left alone) when a content stem is not a bare file name, or when the
// whole does not fit a NameBuffer: a name is never cut.
void write_package_name(NameBuffer& out, NativeView stem, StemOrigin origin, const VariantLabel& label,
                        std::string_view extension = {});

}  // namespace firmname
