// Runs a test's body in each instruction set the processor has, so that
// every set's instance of a scan is held to the same references.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/simd/dispatch.h"

namespace firmname::test {

inline std::vector<simd::Set> sets_the_processor_has() {
  std::vector<simd::Set> sets;
  for (const simd::Set set : simd::kSets) {
    if (simd::processor_has(set)) sets.push_back(set);
  }
  return sets;
}

template <typename Body>
void for_each_simd_set(Body body) {
  const simd::Set before = simd::chosen();
  for (const simd::Set set : sets_the_processor_has()) {
    SCOPED_TRACE(std::string("in ") + std::string(simd::name_of(set)));
    simd::choose(set);
    body();
  }
  simd::choose(before);
}

}  // namespace firmname::test
