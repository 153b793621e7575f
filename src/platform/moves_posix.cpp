// Moves on POSIX: a rename that never replaces, checked afterwards to have
// moved the file that was read; across volumes a copy that has no name (or
// a temporary one) until it is whole.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#endif

#include "platform/moves.h"
#include "platform/posix_files.h"
#include "platform/threads.h"

namespace firmname::platform {

namespace {

// rename() that fails with EEXIST instead of replacing. errno tells why it
// failed: EINVAL (or ENOSYS) where the file system or kernel has no such
// rename, EXDEV across volumes.
int rename_noreplace(int from_folder, const char* from, int to_folder, const char* to) {
#if defined(__linux__)
  return ::renameat2(from_folder, from, to_folder, to, RENAME_NOREPLACE);
#else
  errno = ENOSYS;
  return -1;
#endif
}

// A second name for `from` that is never put in place of an existing file,
// then the first name removed. For file systems that cannot rename without
// replacing.
bool link_then_unlink(int from_folder, const char* from, int to_folder, const char* to) {
  if (::linkat(from_folder, from, to_folder, to, 0) != 0) return false;
  if (::unlinkat(from_folder, from, 0) == 0) return true;
  const int error = errno;
  ::unlinkat(to_folder, to, 0);  // Leave one name, the old one, rather than two.
  errno = error;
  return false;
}

// Puts `from` in place at `to` on the same volume, never replacing `to`.
// errno is EXDEV when the two lie on different volumes.
bool place_without_replacing(int from_folder, const char* from, int to_folder, const char* to) {
  if (rename_noreplace(from_folder, from, to_folder, to) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return link_then_unlink(from_folder, from, to_folder, to);
}

// The entry `name` in `folder` names, not following a link.
bool entry_status(int folder, const char* name, struct stat& status) {
  return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether `name` in `folder` still names the entry `file`, and not one that
// another program has put there since.
bool names_file(int folder, const char* name, const struct stat& file) {
  struct stat now;
  return entry_status(folder, name, now) && same_file(now, file);
}

std::string folder_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, slash);
}

const char* name_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

#if defined(__linux__)
// Whether `path` is, or leads by symbolic links to, a link in /proc. Such a
// link (where /dev/stdin and /dev/fd/N lead) stands for an open file, not
// for a name in a folder. Anything that cannot be followed counts as one.
bool leads_into_proc(const char* path) {
  constexpr int kMostLinksFollowed = 40;  // as the kernel follows
  std::string hop = path;
  for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
    FileDescriptor entry(open_at(AT_FDCWD, hop.c_str(), O_PATH | O_NOFOLLOW));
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

MoveResult failure(int error) {
  if (error == EEXIST || error == ENOTEMPTY) return {MoveStatus::target_exists, {}, {}};
  return {MoveStatus::failed, std::strerror(error), {}};
}

MoveResult refused(std::string_view why) { return {MoveStatus::failed, std::string(why), {}}; }

struct AccessAndModification {
  struct timespec times[2];
};

AccessAndModification times_of(const struct stat& status) { return {{status.st_atim, status.st_mtim}}; }

bool same_instant(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the open file `fd`, which was `before`, has been written since:
// a write changes its size or its modification and change times.
bool written_since(int fd, const struct stat& before) {
  struct stat now;
  return ::fstat(fd, &now) != 0 || now.st_size != before.st_size ||
         !same_instant(times_of(now).times[1], times_of(before).times[1]) || !same_instant(now.st_ctim, before.st_ctim);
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
// handlers that remove it: its folder's descriptor and its name there.
char temporary_copy_name[64];
volatile std::sig_atomic_t temporary_copy_folder = -1;
volatile std::sig_atomic_t temporary_copy_exists = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_temporary_copy() {
  if (temporary_copy_exists != 0) ::unlinkat(temporary_copy_folder, temporary_copy_name, 0);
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
// can have made it) and returns its descriptor, or -1. Only the main thread
// moves files, and the other threads take no ending signal, so that
// masking them here keeps them from coming between the file's creation and
// the handlers knowing of it.
int create_named_temporary_file(int folder) {
  remove_temporary_copy_on_ending_signals();
  const sigset_t ending = ending_signals();
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::snprintf(temporary_copy_name, sizeof temporary_copy_name, ".firmname-%ld-%u.tmp",
                  static_cast<long>(::getpid()), counter++);
    temporary_copy_folder = folder;
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
    const int fd = open_at(folder, temporary_copy_name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    const int error = errno;
    if (fd >= 0) temporary_copy_exists = 1;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (fd >= 0) return fd;
    if (error != EEXIST) return -1;
  }
  return -1;
}

// Opens the file that receives the copy in `folder`. Where the file system
// allows, it has no name until it is whole (O_TMPFILE), so that nothing is
// left behind whatever ends the run, SIGKILL and power loss included;
// elsewhere it is a temporary file of a new name (`named`).
int create_copy(int folder, bool& named) {
  named = false;
#if defined(O_TMPFILE)
  const int unnamed = open_at(folder, ".", O_TMPFILE | O_WRONLY, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  named = true;
  return create_named_temporary_file(folder);
}

#if defined(O_TMPFILE)
// Gives the unnamed file `fd` the name `to` in `folder`; a link never
// replaces a file.
bool link_unnamed_file(int fd, int folder, const char* to) {
  if (::linkat(fd, "", folder, to, AT_EMPTY_PATH) == 0) return true;
  // Without CAP_DAC_READ_SEARCH the kernel refuses AT_EMPTY_PATH (ENOENT);
  // the descriptor's entry in /proc serves then.
  if (errno != ENOENT) return false;
  char by_descriptor[32];
  std::snprintf(by_descriptor, sizeof by_descriptor, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, by_descriptor, folder, to, AT_SYMLINK_FOLLOW) == 0;
}
#endif

// Gives the whole copy, flushed to disk, the name `to` in `folder` without
// replacing a file of that name. A failing close loses nothing then.
bool name_copy(FileDescriptor& copy, bool named, int folder, const char* to) {
#if defined(O_TMPFILE)
  if (!named) {
    const bool linked = link_unnamed_file(copy.get(), folder, to);
    const int error = errno;
    copy.close();
    errno = error;
    return linked;
  }
#endif
  copy.close();
  if (!place_without_replacing(folder, temporary_copy_name, folder, to)) return false;
  temporary_copy_exists = 0;
  return true;
}

// Removes `from` in `folder`, found to be the copied file unwritten since
// `copied` a moment ago, only while it still is: it is first renamed to a
// name of the run's own, checked there, and then removed, or put back, so
// that a file another program renames over the name in that moment is never
// the one removed. An ending signal waits meanwhile (EndingSignalsWait), so
// that the aside name outlives the run only if it is killed outright.
MoveResult remove_source(int folder, const char* from, const struct stat& copied) {
  // In the folder of `from`, which may be a path.
  char name[64];
  std::snprintf(name, sizeof name, ".firmname-%ld-gone.tmp", static_cast<long>(::getpid()));
  const std::string aside_path = std::string(from, name_of(from)) + name;
  const char* const aside = aside_path.c_str();
  if (!place_without_replacing(folder, from, folder, aside)) {
    return errno == ENOENT ? refused(kMovedAwayDuringTheCopy) : failure(errno);
  }
  // The rename changed the file's change time; a write since the check
  // shows in its size or modification time.
  struct stat now;
  const bool ours = entry_status(folder, aside, now) && same_file(now, copied);
  const bool written = ours && (now.st_size != copied.st_size || !same_instant(now.st_mtim, copied.st_mtim));
  if (ours && !written && ::unlinkat(folder, aside, 0) == 0) return {MoveStatus::moved, {}, {}};
  const int error = errno;
  place_without_replacing(folder, aside, folder, from);
  // Another file put at the name just now keeps it, as one put there during
  // the copy does; the copy holds what was moved.
  if (!ours) return {MoveStatus::moved, {}, {}};
  return written ? refused(kWrittenDuringTheCopy) : failure(error);
}

// The folder a path names a file in, open to make files in, also where it
// may be written and not read (a drop folder).
int open_folder_of(int folder, const char* path) {
#if defined(O_PATH)
  constexpr int kToNameFilesIn = O_PATH;
#else
  constexpr int kToNameFilesIn = O_RDONLY;
#endif
  return open_at(folder, folder_of(path).c_str(), kToNameFilesIn | O_DIRECTORY);
}

// Best effort: a folder that cannot be opened for reading (a write-only
// drop folder) or flushed has the new name all the same.
void sync_folder(int folder) {
  const FileDescriptor readable(open_at(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  if (readable.valid()) ::fsync(readable.get());
}

// Moves the regular file `entry`, `from` in `from_folder`, to another volume:
// copies it into the folder of `to` with what it carries, flushes the copy
// to disk, gives it the name `to` and only then removes `from`. Until the
// copy has its name, any failure removes it and leaves the source as it
// was.
MoveResult move_file_across_volumes(int from_folder, const char* from, int to_folder, const char* to,
                                    const struct stat& entry) {
  FileDescriptor source(open_at(from_folder, from, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  struct stat status;
  if (!source.valid() || ::fstat(source.get(), &status) != 0) return failure(errno);
  if (!same_file(status, entry)) return refused(kNotTheFileThatWasRead);

  // What the copy needs is had before anything is made, so that running out
  // of memory leaves nothing behind.
  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (!memory) return failure(ENOMEM);
  const std::span<std::uint8_t> buffer(memory.get(), kCopyBufferSize);
  const FileDescriptor target_folder(open_folder_of(to_folder, to));
  if (!target_folder.valid()) return failure(errno);
  const char* const target = name_of(to);
  // Past a file size limit a write fails (EFBIG) rather than ending the run.
  ::signal(SIGXFSZ, SIG_IGN);

  bool named = false;
  const TemporaryCopyGuard guard;
  FileDescriptor copy(create_copy(target_folder.get(), named));
  struct stat made;
  if (!copy.valid() || ::fstat(copy.get(), &made) != 0 ||
      !copy_data(source.get(), copy.get(), status.st_size, buffer)) {
    return failure(errno);
  }
  copy_attributes(source.get(), copy.get(), status, buffer);
  if (::fsync(copy.get()) != 0) return failure(errno);
  // An ending signal between the copy taking its name and the source going
  // would leave two copies.
  const EndingSignalsWait until_the_source_is_gone;
  if (!name_copy(copy, named, target_folder.get(), target)) return failure(errno);

  // The new name should be on disk before the old one goes.
  sync_folder(target_folder.get());
  MoveResult result = {MoveStatus::moved, {}, {}};
  struct stat now;
  if (!entry_status(from_folder, from, now)) {
    // Another program (another run, say) has moved or removed the file
    // meanwhile: it has it, and the copy would be a second one.
    result = refused(kMovedAwayDuringTheCopy);
  } else if (!same_file(now, status)) {
    // Another file put at `from` meanwhile keeps that name; the copy holds
    // what was moved.
  } else if (written_since(source.get(), status)) {
    // What another program wrote while the copy ran is in the source only,
    // so the source stays and the copy goes.
    result = refused(kWrittenDuringTheCopy);
  } else {
    result = remove_source(from_folder, from, status);
  }
  if (result.status == MoveStatus::moved) {
    result.copy = identity_of(made);
  } else if (names_file(target_folder.get(), target, made)) {
    ::unlinkat(target_folder.get(), target, 0);  // The copy is ours.
  }
  return result;
}

// Moves the symbolic link `entry`, `from` in `from_folder`, to another
// volume: the same link (its text, owner and times) is made at `to`, then
// the old one removed, or the new one again should that fail.
MoveResult move_link_across_volumes(int from_folder, const char* from, int to_folder, const char* to,
                                    const struct stat& entry) {
  char text[PATH_MAX];
  const ssize_t length = ::readlinkat(from_folder, from, text, sizeof text);
  if (length < 0) return failure(errno);
  if (static_cast<std::size_t>(length) >= sizeof text) return failure(ENAMETOOLONG);
  text[length] = '\0';
  const EndingSignalsWait until_one_link_is_left;
  if (::symlinkat(text, to_folder, to) != 0) return failure(errno);
  struct stat made;
  if (!entry_status(to_folder, to, made)) {
    const int error = errno;
    ::unlinkat(to_folder, to, 0);
    return failure(error);
  }
  // As with a file, an owner the run may not give is no failure: the link
  // then belongs to whoever runs the tool.
  if (::fchownat(to_folder, to, entry.st_uid, entry.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
  }
  const AccessAndModification times = times_of(entry);
  ::utimensat(to_folder, to, times.times, AT_SYMLINK_NOFOLLOW);

  const FileDescriptor target_folder(open_folder_of(to_folder, to));
  if (target_folder.valid()) sync_folder(target_folder.get());
  // The old link must go, or the new one: never two.
  MoveResult result = {MoveStatus::moved, {}, {}};
  if (!names_file(from_folder, from, entry)) {
    result = refused(kMovedAwayDuringTheCopy);
  } else if (::unlinkat(from_folder, from, 0) != 0) {
    result = failure(errno);
  }
  if (result.status != MoveStatus::moved && names_file(to_folder, to, made)) ::unlinkat(to_folder, to, 0);
  return result;
}

// Whether the entry `entry` at `from` still is the file that was loaded:
// itself, or for a path (never in a walked folder) a symbolic link to it.
bool names_loaded_file(int folder, const char* from, bool walked, const struct stat& entry,
                       const FileIdentity& loaded) {
  if (S_ISREG(entry.st_mode)) return identity_of(entry) == loaded;
  struct stat target;
  return !walked && S_ISLNK(entry.st_mode) && ::fstatat(folder, from, &target, 0) == 0 && S_ISREG(target.st_mode) &&
         identity_of(target) == loaded;
}

}  // namespace

MoveResult move_without_replacing(const Place& from, const Place& to, const FileIdentity& loaded) {
  const HeldFolder from_folder(from.folder);
  const HeldFolder to_folder(to.folder);
  if (!from_folder.valid()) return failure(from_folder.error());
  if (!to_folder.valid()) return failure(to_folder.error());
  const char* const source = from.name.c_str();
  const char* const target = to.name.c_str();
  const bool walked = from.folder != nullptr;
  struct stat entry;
  if (!entry_status(from_folder.fd(), source, entry)) return failure(errno);
  if (!walked && S_ISLNK(entry.st_mode) && leads_into_proc(source)) return refused(kLinkToAnOpenFile);
  if (!names_loaded_file(from_folder.fd(), source, walked, entry, loaded)) return refused(kNotTheFileThatWasRead);
  if (place_without_replacing(from_folder.fd(), source, to_folder.fd(), target)) {
    // Another program may have put something else at the old name between
    // the check and the rename: that is not ours to move, and goes back.
    // What cannot be told (the new name gone at once) is left as moved.
    struct stat now;
    if (!entry_status(to_folder.fd(), target, now) || same_file(now, entry)) return {MoveStatus::moved, {}, {}};
    if (place_without_replacing(to_folder.fd(), target, from_folder.fd(), source)) {
      return refused(kNotTheFileThatWasRead);
    }
    return refused(kTookAnotherFile);
  }
  if (errno != EXDEV) return failure(errno);
  return S_ISLNK(entry.st_mode) ? move_link_across_volumes(from_folder.fd(), source, to_folder.fd(), target, entry)
                                : move_file_across_volumes(from_folder.fd(), source, to_folder.fd(), target, entry);
}

bool entry_exists(const Place& place) {
  const HeldFolder folder(place.folder);
  struct stat status;
  return folder.valid() && entry_status(folder.fd(), place.name.c_str(), status);
}

bool names_same_file(const Place& first, const Place& second) {
  const HeldFolder first_folder(first.folder);
  const HeldFolder second_folder(second.folder);
  struct stat a;
  return first_folder.valid() && second_folder.valid() && entry_status(first_folder.fd(), first.name.c_str(), a) &&
         names_file(second_folder.fd(), second.name.c_str(), a);
}

bool is_entry_of(const Place& place, const FileIdentity& identity) {
  const HeldFolder folder(place.folder);
  struct stat status;
  return folder.valid() && entry_status(folder.fd(), place.name.c_str(), status) && identity_of(status) == identity;
}

}  // namespace firmname::platform
