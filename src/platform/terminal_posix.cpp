// The terminal on POSIX: the bytes go to it as they are.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/progress.h"
#include "platform/terminal.h"

namespace firmname::platform {

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t stderr_terminal_columns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void write_stderr_terminal(std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // the progress line is a courtesy: nothing to do about it
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace firmname::platform
