// Runners of a search's parts for the tests: one part after another, from
// the first or from the last, so that a result may not hang on the order.
#pragma once

#include <cstddef>

#include "base/parallel_parts.h"

namespace firmname::test {

inline void in_order(std::size_t count, std::size_t, PartTask task) {
  for (std::size_t part = 0; part < count; ++part) task.run(task.context, part);
}

inline void last_first(std::size_t count, std::size_t, PartTask task) {
  for (std::size_t part = count; part-- > 0;) task.run(task.context, part);
}

}  // namespace firmname::test
