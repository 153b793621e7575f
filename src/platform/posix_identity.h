// A file's identity as POSIX tells it, for the files of the POSIX layer.
#pragma once

#include <sys/stat.h>

#include "platform/platform.h"

namespace firmname::platform {

inline FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace firmname::platform
