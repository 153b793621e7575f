// Each input runs in one of the instruction sets the processor has, by its
// length, so that every set's scans meet the same inputs.
#pragma once

#include <array>
#include <cstddef>

#include "base/simd/dispatch.h"

namespace firmname::test {

inline void choose_set_for_input(std::size_t size) {
  std::array<simd::Set, simd::kSets.size()> sets{};
  std::size_t count = 0;
  for (const simd::Set set : simd::kSets) {
    if (simd::processor_has(set)) sets[count++] = set;
  }
  simd::choose(sets[size % count]);
}

}  // namespace firmname::test
