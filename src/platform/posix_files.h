// What the files of the POSIX layer share: descriptors that close
// themselves, a file's identity, and the folders of places held open.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/files.h"

namespace firmname::platform {

inline FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

inline bool same_file(const struct stat& a, const struct stat& b) { return identity_of(a) == identity_of(b); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over: it is no longer closed here.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and tells whether the close succeeded (a write error may
  // only show here).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// openat, again when a signal interrupts it; every descriptor is closed on
// exec. Where the process is out of descriptors, the folders held idle are
// closed and it is tried once more.
int open_at(int folder, const char* name, int flags, mode_t mode = 0);

// The system's message for an errno value, as strerror gives it, and safe
// on the workers that load files at once.
std::string system_message(int error);

// Reads into `out` until it holds at least `least` bytes or the file ends;
// returns the bytes read, or nothing on a read error. A read of a file's
// rest and a byte more that gives the rest alone has met the file's end,
// with no further read to show it.
std::optional<std::size_t> read_at_least(int fd, std::span<std::uint8_t> out, std::size_t least);

// Reads until `out` is full or the file ends.
inline std::optional<std::size_t> read_fully(int fd, std::span<std::uint8_t> out) {
  return read_at_least(fd, out, out.size());
}

// Reads the regular file at `path` (links followed) from its start, in
// parts of at most `most` bytes, handing each to `take` until it returns
// false or the file ends. False when the path leads to no regular file of at
// most kMaxFileSize bytes, or the file cannot be read up to there.
bool read_file_in_parts(const NativeString& path, std::size_t most,
                        const std::function<bool(std::span<const std::uint8_t>)>& take);

// Writes all of `bytes` at `offset`, or without one where the file stands
// (a pipe or a terminal has no offsets).
bool write_fully(int fd, std::span<const std::uint8_t> bytes, std::optional<off_t> offset = std::nullopt);

// The folder of a place, open while this lives: AT_FDCWD for a place
// without one (its name is a path), else a descriptor of the folder the walk
// listed, from the run's few held open, or opened anew through the folder
// above it and checked to be the folder the listing saw.
class HeldFolder {
 public:
  explicit HeldFolder(const FolderRef& folder);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  bool valid() const { return error_ == 0; }
  int error() const { return error_; }  // errno-style, when not valid
  int fd() const { return fd_; }

 private:
  FolderRef folder_;
  int fd_ = AT_FDCWD;
  int error_ = 0;
};

// Closes the folders held open but not in use, to free descriptors.
void close_idle_folders();

}  // namespace firmname::platform
