// The name a package rule writes: stem, a dot, the variant label and the
// kind's extension.
#pragma once

#include <string_view>

#include "base/finding.h"
#include "base/name_buffer.h"
#include "package/header.h"

namespace firmname {

// out = stem + "." + label + extension ("" or, say, ".sfa"), and the source
// of the stem recorded in `finding`. A content stem (timestamp, descriptor,
// revision strings) becomes a bare file name (the file moves into the
// working folder), so it must be one; a source path stem keeps the file's
// folder and is used as it stands. The empty name (file left alone) when a
// content stem is not a bare file name, when a source path already ends with
// what would be appended, or when the whole does not fit a NameBuffer: a
// name is never cut.
void write_package_name(NameBuffer& out, NativeView stem, NameSource source, const VariantLabel& label,
                        std::string_view extension, Finding& finding);

// A stem from `source` that could not be had whole: the empty name.
void refuse_long_stem(NameBuffer& out, NameSource source, Finding& finding);

}  // namespace firmname
