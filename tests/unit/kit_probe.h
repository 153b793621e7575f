// The kit's primitives of one instruction set behind plain function
// pointers, so that tests compiled as usual can hold each set's to the
// bytes' meaning. Every function takes blocks as 64 bytes (two blocks as
// `a` and `b`) and gives lanes as a mask.
#pragma once

#include <cstdint>

#include "base/simd/dispatch.h"
#include "base/simd/mask.h"

namespace firmname::test {

struct KitProbe {
  simd::Mask (*equal)(const std::uint8_t* a, std::uint8_t value);
  simd::Mask (*in_range)(const std::uint8_t* a, std::uint8_t low, std::uint8_t high);
  simd::Mask (*digits)(const std::uint8_t* a);
  simd::Mask (*equal_letter)(const std::uint8_t* a, std::uint8_t lower_letter);
  simd::Mask (*equal_ignoring_case)(const std::uint8_t* a, const std::uint8_t* b);
  // The lanes of `value` in `a` and in `b`, combined with & and with |.
  simd::Mask (*equal_in_both)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t value);
  simd::Mask (*equal_in_either)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t value);
  bool (*any_equal)(const std::uint8_t* a, std::uint8_t value);
  std::uint32_t (*equal_16)(const std::uint8_t* a, const std::uint8_t* b);
  std::uint32_t (*equal_32)(const std::uint8_t* a, const std::uint8_t* b);
};

// Instances in kit_probe.cpp, one per set.
template <typename V>
KitProbe kit_probe();

}  // namespace firmname::test
