// The timestamp searches as scans over blocks, one instance per instruction
// set in timestamp_scan.cpp (base/simd/instance.h); find_timestamp_a and
// find_timestamp_b run the chosen set's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/content.h"

namespace firmname {

template <typename V>
std::optional<std::size_t> search_timestamp_b(Content content, std::uint32_t start);
template <typename V>
std::optional<std::size_t> search_timestamp_a(Content content, std::uint32_t start);

}  // namespace firmname
