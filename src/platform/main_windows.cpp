// The native entry point on Windows: the wide command line, as UTF-16.
#include "platform/entry.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  // The tool is silent: no dialog box for a drive without a medium or a
  // file that cannot be opened.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  return firmname_main(argc, argv);
}
