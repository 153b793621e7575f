// The terminal behind stderr, as the progress line needs it. Implemented
// once per platform (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace firmname::platform {

// The columns of the terminal's line.
std::size_t stderr_terminal_columns();

// Writes UTF-8 text to the terminal as it is, control characters included.
void write_stderr_terminal(std::string_view text);

}  // namespace firmname::platform
