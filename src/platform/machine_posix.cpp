// The machine on POSIX: the process's CPU affinity (Linux) or the processors
// online, the pages of physical memory, and the limit of open files.
#if defined(__linux__) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/machine.h"

namespace firmname::platform {

unsigned processor_count() {
#if defined(__linux__)
  // A run confined to some processors (taskset, a container's cpuset) works
  // on those only.
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&allowed));
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

std::uint64_t open_files_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t open_files_in_use() {
  const std::uint64_t limit = open_files_limit();
  std::uint64_t open = 0;
  for (std::uint64_t fd = 0; fd < limit; ++fd) open += ::fcntl(static_cast<int>(fd), F_GETFD) != -1 ? 1 : 0;
  return open;
}

}  // namespace firmname::platform
