// Output on POSIX: the bytes go as they are.
#include "platform/output.h"

#include <unistd.h>

#include "platform/posix_files.h"

namespace firmname::platform {

bool write_output(OutputStream stream, std::string_view text) {
  const int fd = stream == OutputStream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
  return write_fully(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace firmname::platform
