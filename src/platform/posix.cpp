// POSIX implementation of the platform layer (Linux, macOS).
#include "platform/platform.h"

#include "platform/posix_identity.h"
#include "platform/profile_reader.h"
#include "platform/utf8.h"
#include "platform/windows1252.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <new>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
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

// The mapping a thread is reading (see t_watched below).
struct MappingWatch {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};

namespace {

// The mapping this thread is reading. A read of a mapped page that the file
// no longer has (another program cut the file short meanwhile) raises
// SIGBUS in the thread that read it; the handler puts zeros in place of the
// rest of the mapping so that the scan can go on, and notes the cut. The
// file is then left alone as one that cannot be read, and the run goes on
// with the next. One mapping per thread: a thread loads one file at a time.
// A thread that helps scan another's file reads through that thread's watch
// (`t_shared`), so that a cut it meets is noted for the file.
thread_local MappingWatch t_watched;
thread_local std::atomic<MappingWatch*> t_shared{nullptr};
std::uintptr_t g_page_size = 4096;

void* map_zeros(void* at, std::size_t size) {
#if defined(__linux__)
  // The system call itself: the library's mmap may be wrapped (by the
  // sanitizers, say), and a wrapper need not be safe in a signal handler.
  const long result = ::syscall(SYS_mmap, at, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0L);
  return result == -1 ? MAP_FAILED : reinterpret_cast<void*>(result);
#else
  return ::mmap(at, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
#endif
}

void on_bus_error(int signal_number, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  MappingWatch* const shared = t_shared.load();
  MappingWatch& watched = shared != nullptr ? *shared : t_watched;
  const std::uintptr_t begin = watched.begin.load();
  const std::uintptr_t end = watched.end.load();
  if (begin != 0 && address >= begin && address < end) {
    const std::uintptr_t page = address & ~(g_page_size - 1);
    if (map_zeros(reinterpret_cast<void*>(page), end - page) != MAP_FAILED) {
      watched.cut.store(true);
      return;
    }
  }
  // Not a mapping of a file being read: the fault it is, once the read is
  // made again.
  ::signal(signal_number, SIG_DFL);
}

bool watch_bus_errors() {
  static const bool installed = [] {
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size > 0) g_page_size = static_cast<std::uintptr_t>(page_size);
    struct sigaction on_bus {};
    on_bus.sa_sigaction = on_bus_error;
    on_bus.sa_flags = SA_SIGINFO;
    sigemptyset(&on_bus.sa_mask);
    return ::sigaction(SIGBUS, &on_bus, nullptr) == 0;
  }();
  return installed;
}

// False when this thread already reads a mapping.
bool watch_mapping(const void* bytes, std::size_t size) {
  if (t_watched.begin.load() != 0) return false;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
  t_watched.cut.store(false);
  t_watched.end.store(begin + size);
  t_watched.begin.store(begin);
  return true;
}

void unwatch_mapping() {
  t_watched.begin.store(0);
  t_watched.end.store(0);
}

}  // namespace

bool content_is_intact(const LoadedFile& file) { return !file.bytes.get_deleter().watched || !t_watched.cut.load(); }

ContentWatch current_content_watch() {
  MappingWatch* const shared = t_shared.load();
  return shared != nullptr ? shared : &t_watched;
}

void share_content_watch(ContentWatch watch) { t_shared.store(watch); }

void ReleaseLoadedBytes::operator()(std::uint8_t* bytes) const noexcept {
  if (mapped_size != 0) {
    if (watched) unwatch_mapping();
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

// Writes all of `bytes` at `offset`, or without one where the file stands
// (a pipe or a terminal has no offsets).
bool write_fully(int fd, std::span<const std::uint8_t> bytes, std::optional<off_t> offset = std::nullopt) {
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

bool same_file(const struct stat& a, const struct stat& b) { return identity_of(a) == identity_of(b); }

// Whether `path` still names the entry `file`, and not one that another
// program has put there since.
bool names_file(const char* path, const struct stat& file) {
  struct stat now;
  return ::lstat(path, &now) == 0 && same_file(now, file);
}

// rename() that fails with EEXIST instead of replacing. errno tells why it
// failed: EINVAL (or ENOSYS) where the file system or kernel has no such
// rename, EXDEV across volumes.
int rename_noreplace(const char* from, const char* to) {
#if defined(__linux__) && defined(SYS_renameat2)
  return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */));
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

#if defined(__linux__)
// Whether `path` is, or leads by symbolic links to, a link in /proc. Such a
// link (where /dev/stdin and /dev/fd/N lead) stands for an open file, not
// for a name in a folder. Anything that cannot be followed counts as one.
bool leads_into_proc(const char* path) {
  constexpr int kMostLinksFollowed = 40;  // as the kernel follows
  std::string hop = path;
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    FileDescriptor entry(open_retrying(hop.c_str(), O_PATH | O_NOFOLLOW));
    struct statfs volume;
    struct stat status;
    if (!entry.valid() || ::fstatfs(entry.get(), &volume) != 0 || ::fstat(entry.get(), &status) != 0) return true;
    if (volume.f_type == PROC_SUPER_MAGIC) return true;
    if (!S_ISLNK(status.st_mode)) return false;
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(entry.get(), "", text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return true;
    const std::string target(text, static_cast<std::size_t>(length));
    hop = target.front() == '/' ? target : folder_of(hop.c_str()) + "/" + target;
  }
  return true;
}
#else
bool leads_into_proc(const char*) { return false; }
#endif

// Whether `from`, whose entry is `entry` now, still names the file that was
// loaded, either itself or as a symbolic link to it.
bool names_loaded_file(const char* from, const struct stat& entry, const FileIdentity& loaded) {
  if (S_ISREG(entry.st_mode)) return identity_of(entry) == loaded;
  struct stat target;
  return S_ISLNK(entry.st_mode) && ::stat(from, &target) == 0 && S_ISREG(target.st_mode) &&
         identity_of(target) == loaded;
}

MoveResult failure(int error) {
  if (error == EEXIST || error == ENOTEMPTY) return {MoveStatus::target_exists, {}};
  return {MoveStatus::failed, std::strerror(error)};
}

// Best effort: where the folder cannot be opened (a write-only drop folder)
// or synced, the copy is on disk all the same.
void sync_folder(const std::string& folder) {
  FileDescriptor directory(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (directory.valid()) ::fsync(directory.get());
}

struct AccessAndModification {
  struct timespec times[2];
};

AccessAndModification times_of(const struct stat& status) {
#if defined(__APPLE__)
  return {{status.st_atimespec, status.st_mtimespec}};
#else
  return {{status.st_atim, status.st_mtim}};
#endif
}

struct timespec change_time_of(const struct stat& status) {
#if defined(__APPLE__)
  return status.st_ctimespec;
#else
  return status.st_ctim;
#endif
}

bool same_instant(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the open file `fd`, which was `before`, has been written since:
// a write changes its size or its modification and change times.
bool written_since(int fd, const struct stat& before) {
  struct stat now;
  return ::fstat(fd, &now) != 0 || now.st_size != before.st_size ||
         !same_instant(times_of(now).times[1], times_of(before).times[1]) ||
         !same_instant(change_time_of(now), change_time_of(before));
}

// One buffer serves the copy of the data and of the extended attributes,
// whose list of names and each value take at most 64 KiB.
constexpr std::size_t kCopyBufferSize = 1 << 20;
constexpr std::size_t kMostAttributeBytes = 1 << 16;
static_assert(kCopyBufferSize >= 2 * kMostAttributeBytes);

// Copies bytes [begin, end) of `source` to the same place in `target`.
// Fails should the source end early (it shrank).
bool copy_range(int source, int target, off_t begin, off_t end, std::span<std::uint8_t> buffer) {
  while (begin < end) {
    const auto wanted = static_cast<std::size_t>(std::min<off_t>(end - begin, static_cast<off_t>(buffer.size())));
    const ssize_t got = ::pread(source, buffer.data(), wanted, begin);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) errno = ENODATA;
    if (got <= 0 || !write_fully(target, buffer.first(static_cast<std::size_t>(got)), begin)) return false;
    begin += got;
  }
  return true;
}

// Copies the first `size` bytes of `source` into the empty `target` hole for
// hole: only the extents that hold data are read and written, and the size
// is set at the end. Where the file system reports no holes, the whole file
// is one extent.
bool copy_data(int source, int target, off_t size, std::span<std::uint8_t> buffer) {
  for (off_t position = 0; position < size;) {
    off_t data = ::lseek(source, position, SEEK_DATA);
    off_t hole = size;
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole from here on
      data = position;
    } else {
      hole = ::lseek(source, data, SEEK_HOLE);
      if (hole <= data || hole > size) hole = size;
    }
    if (data >= size) break;
    if (!copy_range(source, target, data, hole, buffer)) return false;
    position = hole;
  }
  return ::ftruncate(target, size) == 0;
}

#if defined(__linux__)
// Sets every extended attribute of `source` on `target`; POSIX ACLs are among
// them (system.posix_acl_*). An attribute the target refuses is left out; a
// target without extended attributes keeps none.
void copy_extended_attributes(int source, int target, std::span<std::uint8_t> buffer) {
  char* const names = reinterpret_cast<char*>(buffer.data());
  char* const value = names + kMostAttributeBytes;
  const ssize_t listed = ::flistxattr(source, names, kMostAttributeBytes);
  for (ssize_t at = 0; at < listed;) {
    const char* name = names + at;
    at += static_cast<ssize_t>(::strnlen(name, static_cast<std::size_t>(listed - at))) + 1;
    const ssize_t size = ::fgetxattr(source, name, value, kMostAttributeBytes);
    if (size < 0) continue;
    if (::fsetxattr(target, name, value, static_cast<std::size_t>(size), 0) != 0 && errno == ENOTSUP) return;
  }
}
#endif

// Gives the copy its source's owner, extended attributes, mode and times as
// far as the caller's rights and the target's file system allow: the move
// does not depend on them. Without the owner the set-id bits go, so that one
// user's bytes never become a set-id file of another.
void copy_attributes([[maybe_unused]] int source, int target, const struct stat& status,
                     [[maybe_unused]] std::span<std::uint8_t> buffer) {
  mode_t mode = status.st_mode & 07777;
  // Before the mode, as a change of owner clears the set-id bits.
  if (::fchown(target, status.st_uid, status.st_gid) != 0) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
#if defined(__linux__)
  copy_extended_attributes(source, target, buffer);
#endif
  // Some file systems refuse only the special bits (exfat the set-id bits).
  if (::fchmod(target, mode) != 0) ::fchmod(target, mode & 0777);
  const AccessAndModification times = times_of(status);
  ::futimens(target, times.times);
}

// The temporary copy while it has a name of its own, for the signal
// handlers that remove it.
char temporary_copy_path[PATH_MAX];
volatile std::sig_atomic_t temporary_copy_exists = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_temporary_copy() {
  if (temporary_copy_exists != 0) ::unlink(temporary_copy_path);
  temporary_copy_exists = 0;
}

void remove_temporary_copy_and_end(int signal_number) {
  remove_temporary_copy();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Removes the named temporary copy when it goes out of scope before the copy
// had its final name, whichever way the move failed.
struct TemporaryCopyGuard {
  ~TemporaryCopyGuard() { remove_temporary_copy(); }
};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

// Lets the signals that end a run remove the temporary copy first. A signal
// that the caller has the run ignore stays ignored.
void remove_temporary_copy_on_ending_signals() {
  struct sigaction handler {};
  handler.sa_handler = remove_temporary_copy_and_end;
  handler.sa_mask = ending_signals();
  for (const int signal_number : kEndingSignals) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      ::sigaction(signal_number, &handler, nullptr);
    }
  }
}

// Creates a new, empty file of a new name in `folder` (O_EXCL: nobody else
// can have made it) and returns its descriptor, or -1.
int create_named_temporary_file(const std::string& folder) {
  remove_temporary_copy_on_ending_signals();
  const sigset_t ending = ending_signals();
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int length = std::snprintf(temporary_copy_path, sizeof temporary_copy_path, "%s/.firmname-%ld-%u.tmp",
                                     folder.c_str(), static_cast<long>(::getpid()), counter++);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary_copy_path) return -1;
    // No ending signal comes between the file's creation and the handlers
    // knowing of it.
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &ending, &previous);
    const int fd = open_retrying(temporary_copy_path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int error = errno;
    if (fd >= 0) temporary_copy_exists = 1;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd >= 0) return fd;
    if (error != EEXIST) return -1;
  }
  return -1;
}

// Opens the file that receives the copy in `folder`. Where the file system
// allows, it has no name until it is whole (O_TMPFILE), so that nothing is
// left behind whatever ends the run, SIGKILL and power loss included;
// elsewhere it is a temporary file of a new name (`named`).
int create_copy(const std::string& folder, bool& named) {
  named = false;
#if defined(O_TMPFILE)
  const int unnamed = open_retrying(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  named = true;
  return create_named_temporary_file(folder);
}

#if defined(O_TMPFILE)
// Gives the unnamed file `fd` the name `to`; a link never replaces a file.
bool link_unnamed_file(int fd, const char* to) {
  if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return true;
  // Without CAP_DAC_READ_SEARCH the kernel refuses AT_EMPTY_PATH (ENOENT);
  // the descriptor's entry in /proc serves then.
  if (errno != ENOENT) return false;
  char by_descriptor[32];
  std::snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, by_descriptor, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}
#endif

// Gives the whole copy, flushed to disk, the name `to` without replacing a
// file of that name. A failing close loses nothing then.
bool name_copy(FileDescriptor& copy, bool named, const char* to) {
#if defined(O_TMPFILE)
  if (!named) {
    const bool linked = link_unnamed_file(copy.get(), to);
    const int error = errno;
    copy.close();
    errno = error;
    return linked;
  }
#endif
  copy.close();
  if (!place_without_replacing(temporary_copy_path, to)) return false;
  temporary_copy_exists = 0;
  return true;
}

// Moves the regular file `entry` at `from` to another volume: copies it
// into the folder of `to` with what it carries, flushes the copy to disk,
// gives it the name `to` and only then removes `from`. Until the copy has
// its name, any failure removes it and leaves the source as it was.
MoveResult move_file_across_volumes(const char* from, const char* to, const struct stat& entry) {
  FileDescriptor source(open_retrying(from, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  struct stat status;
  if (!source.valid() || ::fstat(source.get(), &status) != 0) return failure(errno);
  if (!same_file(status, entry)) return {MoveStatus::failed, std::string(kNotTheFileThatWasRead)};

  // What the copy needs is had before anything is made, so that running out
  // of memory leaves nothing behind.
  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (!memory) return failure(ENOMEM);
  const std::span<std::uint8_t> buffer(memory.get(), kCopyBufferSize);
  const std::string folder = folder_of(to);
  // Past a file size limit a write fails (EFBIG) rather than ending the run.
  ::signal(SIGXFSZ, SIG_IGN);

  bool named = false;
  const TemporaryCopyGuard guard;
  FileDescriptor copy(create_copy(folder, named));
  struct stat made;
  if (!copy.valid() || ::fstat(copy.get(), &made) != 0 ||
      !copy_data(source.get(), copy.get(), status.st_size, buffer)) {
    return failure(errno);
  }
  copy_attributes(source.get(), copy.get(), status, buffer);
  if (::fsync(copy.get()) != 0 || !name_copy(copy, named, to)) return failure(errno);

  // The new name should be on disk before the old one goes.
  sync_folder(folder);
  // A file that another program has put at `from` meanwhile keeps that name;
  // the copy holds what was moved.
  if (!names_file(from, status)) return {MoveStatus::moved, {}};
  // What another program wrote while the copy ran is in the source only, so
  // the source stays and the copy goes.
  MoveResult result = {MoveStatus::moved, {}};
  if (written_since(source.get(), status)) {
    result = {MoveStatus::failed, std::string(kWrittenDuringTheCopy)};
  } else if (::unlink(from) != 0) {
    result = failure(errno);
  }
  if (result.status != MoveStatus::moved && names_file(to, made)) ::unlink(to);  // The copy is ours.
  return result;
}

// Moves the symbolic link `entry` at `from` to another volume: the same link
// (its text, owner and times) is made at `to`, then the old one removed, or
// the new one again should that fail.
MoveResult move_link_across_volumes(const char* from, const char* to, const struct stat& entry) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(from, text, sizeof text);
  if (length < 0) return failure(errno);
  if (static_cast<std::size_t>(length) >= sizeof text) return failure(ENAMETOOLONG);
  text[length] = '\0';
  const std::string folder = folder_of(to);
  struct stat made;
  if (::symlink(text, to) != 0 || ::lstat(to, &made) != 0) return failure(errno);
  ::lchown(to, entry.st_uid, entry.st_gid);
  const AccessAndModification times = times_of(entry);
  ::utimensat(AT_FDCWD, to, times.times, AT_SYMLINK_NOFOLLOW);

  sync_folder(folder);
  if (names_file(from, entry) && ::unlink(from) != 0) {
    const int error = errno;
    if (names_file(to, made)) ::unlink(to);
    return failure(error);
  }
  return {MoveStatus::moved, {}};
}

// Maps the file for one pass from its start: the pages come in as the scans
// reach them (a scan that stops early never pays for the rest), read ahead
// in large steps. Falls back to reading where the file system cannot map,
// or where a cut of the file could not be noticed.
bool map_whole_file(int fd, std::size_t size, LoadedFile& out) {
  if (!watch_bus_errors()) return false;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  if (!watch_mapping(mapped, size)) {
    ::munmap(mapped, size);
    return false;
  }
  ::madvise(mapped, size, MADV_SEQUENTIAL);
  out.bytes = std::unique_ptr<std::uint8_t[], ReleaseLoadedBytes>(static_cast<std::uint8_t*>(mapped),
                                                                  ReleaseLoadedBytes{size, true});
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
  out.identity = identity_of(opened);
  const auto size = static_cast<std::size_t>(by_path.st_size);
  if (size == 0) return LoadStatus::loaded;
  if (map_whole_file(file.get(), size, out)) return LoadStatus::loaded;

  LoadedFile loaded;
  loaded.bytes.reset(static_cast<std::uint8_t*>(std::malloc(size)));
  if (!loaded.bytes) return LoadStatus::unreadable;
  const auto got = read_fully(file.get(), {loaded.bytes.get(), size});
  if (!got || *got != size) return LoadStatus::unreadable;
  loaded.size = size;
  loaded.identity = out.identity;
  out = std::move(loaded);
  return LoadStatus::loaded;
}

MoveResult move_without_replacing(const NativeChar* from, const NativeChar* to, const FileIdentity& loaded) {
  struct stat entry;
  if (::lstat(from, &entry) != 0) return failure(errno);
  if (S_ISLNK(entry.st_mode) && leads_into_proc(from)) return {MoveStatus::failed, std::string(kLinkToAnOpenFile)};
  if (!names_loaded_file(from, entry, loaded)) return {MoveStatus::failed, std::string(kNotTheFileThatWasRead)};
  if (place_without_replacing(from, to)) return {MoveStatus::moved, {}};
  if (errno != EXDEV) return failure(errno);
  return S_ISLNK(entry.st_mode) ? move_link_across_volumes(from, to, entry) : move_file_across_volumes(from, to, entry);
}

bool entry_exists(const NativeChar* path) {
  struct stat status;
  return ::lstat(path, &status) == 0;
}

bool names_same_file(const NativeChar* first, const NativeChar* second) {
  struct stat a;
  return ::lstat(first, &a) == 0 && names_file(second, a);
}

std::string native_to_utf8(NativeView text) { return std::string(text); }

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

std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text, std::span<NativeChar> out) {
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

std::vector<NativeString> configuration_file_places(std::string_view program, std::string_view file_name) {
  std::vector<NativeString> places;
  const std::string in_program_folder = std::string(program) + '/' + std::string(file_name);
  if (const NativeString beside = executable_folder(); !beside.empty()) {
    places.push_back(beside + std::string(file_name));
  }
  // The XDG rule: an unset, empty or relative XDG_CONFIG_HOME stands for ~/.config.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (config_home != nullptr && config_home[0] == '/') {
    places.push_back(std::string(config_home) + '/' + in_program_folder);
  } else if (home != nullptr && home[0] != 0) {
    places.push_back(std::string(home) + "/.config/" + in_program_folder);
  }
  places.push_back("/etc/" + in_program_folder);
  return places;
}

bool is_regular_file(const NativeString& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::size_t read_profile_string(const NativeString& file, std::string_view section, std::string_view key,
                                std::span<char> out) {
  if (!out.empty()) out[0] = 0;
  LoadedFile loaded;
  if (load_regular_file(file.c_str(), loaded) != LoadStatus::loaded) return 0;
  return find_profile_string(loaded.content(), section, key, out);
}

}  // namespace firmname::platform
