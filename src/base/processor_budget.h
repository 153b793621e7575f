// The processors a run may keep busy at once (its number of jobs), shared
// by the files being decided, each on a thread of its own, and the scans
// that split one large file over the processors the others leave idle.
#pragma once

#include <cstddef>

namespace firmname::processor_budget {

// Once, before any file is decided. Until then no processor is idle.
void set_total(std::size_t processors);

// Held by a thread while it decides a file: one processor fewer is idle.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Up to `wanted` idle processors, perhaps none, taken until given back.
std::size_t borrow(std::size_t wanted);
void give_back(std::size_t count);

}  // namespace firmname::processor_budget
