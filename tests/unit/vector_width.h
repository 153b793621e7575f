// The revision tests' name for for_each_simd_set, until they use it.
#pragma once

#include "simd_sets.h"

namespace firmname::test {

template <typename Body>
void for_each_vector_width(Body body) {
  for_each_simd_set(body);
}

}  // namespace firmname::test
