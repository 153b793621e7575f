// Runs a test's body in each way the scans can run: in the widest vectors
// the processor has, and on the block masks alone.
#pragma once

#include <gtest/gtest.h>

#include "base/block_scan.h"

namespace firmname::test {

template <typename Body>
void for_each_vector_width(Body body) {
  for (const bool narrow : {false, true}) {
    SCOPED_TRACE(narrow ? "on the block masks alone" : "in the widest vectors");
    block_scan::use_narrow_vectors_only(narrow);
    body();
  }
  block_scan::use_narrow_vectors_only(false);
}

}  // namespace firmname::test
