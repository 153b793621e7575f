/*
 * Writes a failed check's place and condition to stderr, flushed before abort ends the process.
 */
#include "base/check.h"

#include <cstdio>
#include <cstdlib>

namespace firmname {

void check_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace firmname
