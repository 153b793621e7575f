// The skip past a script's comment lines as a scan over blocks, one
// instance per instruction set in script_scan.cpp (base/simd/instance.h).
#pragma once

#include <cstddef>

#include "base/content.h"

namespace firmname {

template <typename V>
std::size_t skip_comment_lines(Content content);

}  // namespace firmname
