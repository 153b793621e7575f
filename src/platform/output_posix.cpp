// Output on POSIX: the bytes go as they are.
#include "platform/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_files.h"

namespace firmname::platform {

namespace {
thread_local int t_output_error = 0;  // errno of the last write_output that failed
}  // namespace

bool write_output(OutputStream stream, std::string_view text) {
  const int fd = stream == OutputStream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
  if (write_fully(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) return true;
  t_output_error = errno;
  return false;
}

std::string last_output_error() { return std::strerror(t_output_error); }

}  // namespace firmname::platform
