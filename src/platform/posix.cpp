// POSIX implementation of the platform layer (Linux, macOS).
#include "platform/platform.h"

#include "platform/profile_reader.h"
#include "platform/utf8.h"
#include "platform/windows1252.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace firmname::platform {

std::size_t wide_length(NativeView text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = decode_utf8_at(bytes, i);
    units += sequence.valid && sequence.code >= 0x10000 ? 2 : 1;
    i += sequence.length;
  }
  return units;
}

void ReleaseLoadedBytes::operator()(std::uint8_t* bytes) const noexcept {
  if (mapped_size != 0) {
    ::munmap(bytes, mapped_size);
  } else {
    std::free(bytes);
  }
}

namespace {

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

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads until `out` is full or the file ends; returns the bytes read, or
// nothing on a read error.
std::optional<std::size_t> read_fully(int fd, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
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

bool write_fully(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// rename() that fails with EEXIST instead of replacing. errno tells why it
// failed: EINVAL (or ENOSYS) where the file system or kernel has no such
// rename, EXDEV across volumes.
int rename_noreplace(const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
  return static_cast<int>(
      ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */));
#elif defined(__APPLE__) && defined(RENAME_EXCL)
  return ::renamex_np(from, to, RENAME_EXCL);
#else
  errno = ENOSYS;
  return -1;
#endif
}

// A second name for `from` that is never put in place of an existing file,
// then the first name removed. For file systems that cannot rename without
// replacing.
bool link_then_unlink(const char* from, const char* to) {
  if (::link(from, to) != 0) return false;
  if (::unlink(from) == 0) return true;
  const int error = errno;
  ::unlink(to);  // Leave one name, the old one, rather than two.
  errno = error;
  return false;
}

// Puts `from` in place at `to` on the same volume, never replacing `to`.
// errno is EXDEV when the two lie on different volumes.
bool place_without_replacing(const char* from, const char* to) {
  if (rename_noreplace(from, to) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return link_then_unlink(from, to);
}

std::string folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, slash);
}

bool sync_folder(const std::string& folder) {
  FileDescriptor directory(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  return directory.valid() && ::fsync(directory.get()) == 0;
}

// Creates a new, empty file in `folder` that nobody else can have created
// (O_EXCL), and returns its name.
std::optional<std::string> create_temporary_file(const std::string& folder,
                                                 int& fd_out) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/.firmname-%ld-%u.tmp",
                  static_cast<long>(::getpid()), counter++);
    std::string path = folder + name;
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      fd_out = fd;
      return path;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// Copies `from` into a new temporary file beside `to`, flushed to disk and
// with the source's mode and times, then puts it in place and removes the
// source. On any failure the temporary file goes and the source stays.
bool move_across_volumes(const char* from, const char* to) {
  struct stat link_status;
  if (::lstat(from, &link_status) != 0 || !S_ISREG(link_status.st_mode)) return false;

  FileDescriptor source(open_retrying(from, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat status;
  if (!source.valid() || ::fstat(source.get(), &status) != 0 ||
      !same_file(status, link_status)) {
    return false;
  }

  int temporary_fd = -1;
  const auto temporary = create_temporary_file(folder_of(to), temporary_fd);
  if (!temporary) return false;
  FileDescriptor target(temporary_fd);

  bool copied = true;
  static constexpr std::size_t kChunk = 1 << 20;
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kChunk]);
  for (;;) {
    const auto got = read_fully(source.get(), {chunk.get(), kChunk});
    if (!got || !write_fully(target.get(), {chunk.get(), *got})) {
      copied = false;
      break;
    }
    if (*got < kChunk) break;
  }
#if defined(__APPLE__)
  const struct timespec times[2] = {status.st_atimespec, status.st_mtimespec};
#else
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
#endif
  copied = copied && ::fchmod(target.get(), status.st_mode & 07777) == 0 &&
           ::futimens(target.get(), times) == 0 && ::fsync(target.get()) == 0;
  copied = target.close() && copied;

  if (!copied || !place_without_replacing(temporary->c_str(), to)) {
    const int error = errno;
    ::unlink(temporary->c_str());
    errno = error;
    return false;
  }
  // The new name must be on disk before the old one goes, or a crash in
  // between could leave the file under neither.
  if (!sync_folder(folder_of(to)) || ::unlink(from) != 0) {
    const int error = errno;
    ::unlink(to);  // The copy is ours; the source stays as it was.
    errno = error;
    return false;
  }
  return true;
}

// A read of a mapped page that the file no longer has (it was truncated
// meanwhile) raises SIGBUS. Nothing has been renamed at that point, so the
// run ends as any other that leaves the file alone.
void end_run_untouched(int) { ::_exit(0); }

// Maps the file and faults its pages in now, which costs about what reading
// it into memory would, without the copy. Falls back to reading where the
// file system cannot map.
bool map_whole_file(int fd, std::size_t size, LoadedFile& out) {
  struct sigaction on_bus {};
  on_bus.sa_handler = end_run_untouched;
  sigemptyset(&on_bus.sa_mask);
  if (::sigaction(SIGBUS, &on_bus, nullptr) != 0) return false;
#if defined(MAP_POPULATE)
  const int flags = MAP_PRIVATE | MAP_POPULATE;
#else
  const int flags = MAP_PRIVATE;
#endif
  void* mapped = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
  if (mapped == MAP_FAILED) return false;
#if !defined(MAP_POPULATE)
  ::madvise(mapped, size, MADV_WILLNEED);
#endif
  out.bytes = std::unique_ptr<std::uint8_t[], ReleaseLoadedBytes>(
      static_cast<std::uint8_t*>(mapped), ReleaseLoadedBytes{size});
  out.size = size;
  return true;
}

}  // namespace

LoadStatus load_regular_file(const NativeChar* path, LoadedFile& out) {
  out = LoadedFile{};
  struct stat by_path;
  if (::stat(path, &by_path) != 0) return LoadStatus::unreadable;
  if (!S_ISREG(by_path.st_mode)) return LoadStatus::not_regular_file;
  if (by_path.st_size < 0 || static_cast<std::uint64_t>(by_path.st_size) > kMaxFileSize) {
    return LoadStatus::too_large;
  }
  // O_NONBLOCK: should the name be swapped for a FIFO after the check, the
  // open still returns at once, and fstat shows it is no longer our file.
  FileDescriptor file(open_retrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat opened;
  if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !same_file(opened, by_path)) {
    return LoadStatus::unreadable;
  }
  const auto size = static_cast<std::size_t>(by_path.st_size);
  if (size == 0) return LoadStatus::loaded;
  if (map_whole_file(file.get(), size, out)) return LoadStatus::loaded;

  LoadedFile loaded;
  loaded.bytes.reset(static_cast<std::uint8_t*>(std::malloc(size)));
  if (!loaded.bytes) return LoadStatus::unreadable;
  const auto got = read_fully(file.get(), {loaded.bytes.get(), size});
  if (!got || *got != size) return LoadStatus::unreadable;
  loaded.size = size;
  out = std::move(loaded);
  return LoadStatus::loaded;
}

MoveResult move_without_replacing(const NativeChar* from, const NativeChar* to) {
  const bool moved = place_without_replacing(from, to) || (errno == EXDEV && move_across_volumes(from, to));
  if (moved) return {MoveStatus::moved, {}};
  if (errno == EEXIST || errno == ENOTEMPTY) return {MoveStatus::target_exists, {}};
  return {MoveStatus::failed, std::strerror(errno)};
}

bool entry_exists(const NativeChar* path) {
  struct stat status;
  return ::lstat(path, &status) == 0;
}

bool names_same_file(const NativeChar* first, const NativeChar* second) {
  struct stat a, b;
  return ::lstat(first, &a) == 0 && ::lstat(second, &b) == 0 && same_file(a, b);
}

std::string native_to_utf8(NativeView text) { return std::string(text); }

bool write_output(OutputStream stream, std::string_view text) {
  const int fd = stream == OutputStream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
  return write_fully(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text,
                                             std::span<NativeChar> out) {
  std::size_t written = 0;
  for (const std::uint8_t byte : text) {
    const char32_t code = windows1252_to_unicode(byte);
    char encoded[3];
    std::size_t length;
    if (code < 0x80) {
      encoded[0] = static_cast<char>(code);
      length = 1;
    } else if (code < 0x800) {
      encoded[0] = static_cast<char>(0xC0 | (code >> 6));
      encoded[1] = static_cast<char>(0x80 | (code & 0x3F));
      length = 2;
    } else {
      encoded[0] = static_cast<char>(0xE0 | (code >> 12));
      encoded[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | (code & 0x3F));
      length = 3;
    }
    if (out.size() - written < length) return std::nullopt;
    for (std::size_t k = 0; k < length; ++k) out[written++] = encoded[k];
  }
  return written;
}

NativeString executable_folder() {
  std::string path;
#if defined(__linux__)
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  path.assign(buffer, static_cast<std::size_t>(length));
#elif defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  path.resize(size);
  if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
  path.resize(std::strlen(path.c_str()));
#endif
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path;
}

std::size_t read_profile_string(const NativeString& file, std::string_view section,
                                std::string_view key, std::span<char> out) {
  if (!out.empty()) out[0] = 0;
  LoadedFile loaded;
  if (load_regular_file(file.c_str(), loaded) != LoadStatus::loaded) return 0;
  return find_profile_string(loaded.content(), section, key, out);
}

}  // namespace firmname::platform
