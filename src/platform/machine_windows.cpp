// The machine on Windows: the processors of the process's affinity mask, and
// the physical memory.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <bit>

#include "platform/machine.h"

namespace firmname::platform {

unsigned processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  SYSTEM_INFO information;
  ::GetSystemInfo(&information);
  return information.dwNumberOfProcessors > 0 ? information.dwNumberOfProcessors : 1;
}

std::uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// Handles are limited by memory alone.
std::uint64_t open_files_limit() { return 0; }
std::uint64_t open_files_in_use() { return 0; }

}  // namespace firmname::platform
