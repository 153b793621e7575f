// FIRMNAME_CHECK(condition): a precondition the caller must keep, such as
// the bound a scan reads up to. Debug builds and builds with FIRMNAME_CHECKS
// defined (the sanitizer build) stop with the file, the line and the
// condition where one does not hold; Release builds compile it out, so a
// check in a scan's loop costs nothing there. The condition is still
// compiled, and so kept true to the code, but not evaluated.
#pragma once

#if !defined(NDEBUG) || defined(FIRMNAME_CHECKS)
#define FIRMNAME_CHECKS_ON 1
#define FIRMNAME_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::firmname::check_failed(__FILE__, __LINE__, #condition))
#else
#define FIRMNAME_CHECKS_ON 0
#define FIRMNAME_CHECK(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif

namespace firmname {

inline constexpr bool kChecksOn = FIRMNAME_CHECKS_ON != 0;

// Out of line, in base/check.cpp: the instruction set files are compiled
// with flags of their own, and a failure's report is the same code for all.
[[noreturn, gnu::cold]] void check_failed(const char* file, int line, const char* condition);

}  // namespace firmname
