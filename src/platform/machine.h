// What the machine offers the run: processors to work on and memory to load
// files into.
#pragma once

#include <cstdint>

namespace firmname::platform {

// The processors this process may run on; at least 1.
unsigned processor_count();

// The machine's physical memory in bytes; 0 when it cannot be told.
std::uint64_t physical_memory();

// How many files and folders the process may hold open at once; 0 when
// there is no such limit to speak of.
std::uint64_t open_files_limit();

// How many of those it holds open now (some may have come from the program
// that started it). Asks as many questions as the limit is large.
std::uint64_t open_files_in_use();

}  // namespace firmname::platform
