// The terminal on Windows: a console, written as UTF-16 with the console
// call, so that every name shows as it is.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <string>

#include "platform/progress.h"
#include "platform/terminal.h"

namespace firmname::platform {

// The mode can be read from a console handle only, so stderr sent to a file or pipe gives false.
bool stderr_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::size_t stderr_terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &information)) return 80;
  // Both edges belong to the window: 0 and 79 make 80 columns.
  const int width = information.srWindow.Right - information.srWindow.Left + 1;
  return width > 0 ? static_cast<std::size_t>(width) : 80;
}

void write_stderr_terminal(std::string_view text) {
  // The conversion takes an int length and fails on 0.
  if (text.empty() || text.size() > INT_MAX) return;
  const int length = static_cast<int>(text.size());
  // This call only measures. The length is passed, so text needs no terminator and units counts
  // none.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
  DWORD written = 0;
  ::WriteConsoleW(::GetStdHandle(STD_ERROR_HANDLE), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace firmname::platform
