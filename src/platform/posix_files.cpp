// The descriptors the POSIX layer shares, and the folders it holds open.
#include "platform/posix_files.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/open_folders.h"

namespace firmname::platform {

namespace {

int open_at_once(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void close_descriptor(int fd) { ::close(fd); }

OpenFolders<int>& open_folders() {
  // Never destroyed: threads may hold folders at exit.
  static auto* const folders = new OpenFolders<int>(OpenFolders<int>::Above::held_while_opening);
  return *folders;
}

// Opens `trail` in the folder `above`, not following a link but for the
// folder argument, and checks that it is the folder the walk saw there;
// errno says why not. Out of descriptors, the folders held idle are closed
// (the lock is held already) and it is tried once more.
std::optional<int> open_checked(const FolderTrail& trail, std::optional<int> above) {
  const int folder = above.value_or(AT_FDCWD);
  const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | (trail.parent ? O_NOFOLLOW : 0);
  int opened = open_at_once(folder, trail.name.c_str(), flags, 0);
  if (opened < 0 && (errno == EMFILE || errno == ENFILE)) {
    open_folders().close_idle(close_descriptor, true);
    opened = open_at_once(folder, trail.name.c_str(), flags, 0);
  }
  FileDescriptor fd(opened);
  struct stat status;
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return std::nullopt;
  if (identity_of(status) != trail.identity) {
    errno = ENOENT;  // the folder the walk listed is no longer there
    return std::nullopt;
  }
  return fd.release();
}

}  // namespace

std::size_t most_idle_folders() {
  static const std::size_t most = [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::size_t{64};
    return std::min<std::size_t>(64, static_cast<std::size_t>(limit.rlim_cur) / 4);
  }();
  return most;
}

int open_at(int folder, const char* name, int flags, mode_t mode) {
  const int fd = open_at_once(folder, name, flags, mode);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  close_idle_folders();
  return open_at_once(folder, name, flags, mode);
}

void close_idle_folders() { open_folders().close_idle(close_descriptor); }

namespace {

// strerror_r comes in two kinds: the GNU one returns the text, the POSIX one
// puts it into the buffer.
[[maybe_unused]] const char* message_of(const char* text, const char*) { return text; }
[[maybe_unused]] const char* message_of(int, const char* buffer) { return buffer; }

}  // namespace

std::string system_message(int error) {
  char buffer[256] = "";
  return message_of(::strerror_r(error, buffer, sizeof buffer), buffer);
}

std::optional<std::size_t> read_at_least(int fd, std::span<std::uint8_t> out, std::size_t least) {
  std::size_t done = 0;
  while (done < least) {
    const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool write_fully(int fd, std::span<const std::uint8_t> bytes, std::optional<off_t> offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::uint8_t* const rest = bytes.data() + done;
    const std::size_t size = bytes.size() - done;
    const ssize_t put = offset ? ::pwrite(fd, rest, size, *offset + static_cast<off_t>(done)) : ::write(fd, rest, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

HeldFolder::HeldFolder(const FolderRef& folder) : folder_(folder) {
  if (!folder) return;
  // errno as the open left it: closing idle folders afterwards may change it.
  const auto open_keeping_why = [this](const FolderTrail& trail, std::optional<int> above) {
    const std::optional<int> opened = open_checked(trail, above);
    if (!opened) error_ = errno != 0 ? errno : ENOENT;
    return opened;
  };
  const std::optional<int> fd = open_folders().acquire(folder, open_keeping_why, close_descriptor);
  if (fd) {
    fd_ = *fd;
  } else if (error_ == 0) {
    error_ = ENOENT;
  }
}

HeldFolder::~HeldFolder() {
  if (folder_ && error_ == 0) open_folders().release(folder_.get(), close_descriptor);
}

}  // namespace firmname::platform
