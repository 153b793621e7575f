// The descriptor search as a scan over blocks, one instance per instruction
// set in descriptor_scan.cpp (base/simd/instance.h); continue_descriptor_search
// runs the chosen set's.
#pragma once

#include <cstddef>

#include "sources/descriptor.h"

namespace firmname {

namespace descriptor {

// The elements, in the order of DescriptorSearch::fields.
enum Field : std::size_t { kRevision, kPhone, kLanguage, kNumber, kFieldCount };
static_assert(kFieldCount == kDescriptorFields);

}  // namespace descriptor

template <typename V>
bool scan_descriptor_blocks(DescriptorSearch& search, std::size_t end);

}  // namespace firmname
