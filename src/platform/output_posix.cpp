// Output on POSIX: the bytes go as they are.
#include "platform/output.h"

#include <fcntl.h>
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

std::optional<AppendingFile> open_for_appending(const NativeString& path, std::string& error) {
  const int fd = open_at(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return AppendingFile{fd};
}

bool append_and_flush(AppendingFile file, std::string_view text, std::string& error) {
  const int fd = static_cast<int>(file.handle);
  // fdatasync, not fsync: the log's flush is not one of the move's own. A
  // log on a pipe or a terminal cannot be flushed, and needs not be.
  if (write_fully(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) &&
      (::fdatasync(fd) == 0 || errno == EINVAL)) {
    return true;
  }
  error = std::strerror(errno);
  return false;
}

}  // namespace firmname::platform
