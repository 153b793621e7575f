// Loading files on POSIX: the head read first; the rest of a small file read
// into the thread's buffer, a large one mapped where the system can, with a
// watch for a file cut short while its mapping is read, and read into memory
// elsewhere; or read in parts, for a file of which a little is kept, as two
// files are when their bytes are compared.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/read_buffer.h"
#include "platform/same_blocks.h"

namespace firmname::platform {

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
  if (read_buffer != nullptr) {
    give_back_read_buffer(read_buffer);
  } else if (mapped_size != 0) {
    if (watched) unwatch_mapping();
    ::munmap(bytes, mapped_size);
  } else {
    std::free(bytes);
  }
}

namespace {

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

LoadResult unreadable_for(int error) { return {LoadStatus::unreadable, system_message(error)}; }
LoadResult unreadable_as(std::string_view why) { return {LoadStatus::unreadable, std::string(why)}; }

// The whole of a file that is not read into the thread's buffer: mapped, or
// read into memory of its own where it cannot be mapped.
LoadResult load_large_file(int fd, std::size_t size, const FileIdentity& identity, LoadedFile& out) {
  if (map_whole_file(fd, size, out)) {
    out.identity = identity;
    return {LoadStatus::loaded, {}};
  }
  // A byte more is asked for, to show a file that grew meanwhile, as the
  // thread's buffer does; a mapping cannot tell.
  LoadedFile loaded;
  loaded.bytes.reset(static_cast<std::uint8_t*>(std::malloc(size + 1)));
  if (!loaded.bytes) return {LoadStatus::out_of_memory, {}};
  if (::lseek(fd, 0, SEEK_SET) != 0) return unreadable_for(errno);  // past a head read already
  const auto got = read_at_least(fd, {loaded.bytes.get(), size + 1}, size);
  if (!got) return unreadable_for(errno);
  if (*got != size) return unreadable_as(*got < size ? kCutShortWhileRead : kChangedWhileRead);
  loaded.size = size;
  loaded.identity = identity;
  out = std::move(loaded);
  return {LoadStatus::loaded, {}};
}

// Why a walked file that the listing saw could not be opened, told as a
// status asked first would tell it: gone, another file or a link at its
// name, or refused.
LoadResult why_not_opened(int folder, const char* name, const FileIdentity& listed, int open_error) {
  struct stat entry;
  if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return unreadable_for(errno);
  if (identity_of(entry) != listed) return unreadable_as(kNotTheFileListed);
  if (!S_ISREG(entry.st_mode)) return {LoadStatus::not_regular_file, {}};
  if (entry.st_size < 0 || static_cast<std::uint64_t>(entry.st_size) > kMaxFileSize) return {LoadStatus::too_large, {}};
  return unreadable_for(open_error);
}

}  // namespace

LoadResult load_regular_file(const Place& place, LoadedFile& out, const std::optional<FileIdentity>& listed,
                             HeadSuffices head_suffices) {
  out = LoadedFile{};
  const HeldFolder folder(place.folder);
  if (!folder.valid()) return unreadable_for(folder.error());
  // In a walked folder the entry itself is the file, never what a link
  // there leads to.
  const bool walked = place.folder != nullptr;
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | (walked ? O_NOFOLLOW : 0);
  // A file the walk listed is opened at once: its status after the open
  // tells whether it is still the listed file. Anything else is told a
  // regular file before it is opened, so that no device named is opened.
  // O_NONBLOCK: should the name be swapped for a FIFO meanwhile, the open
  // still returns at once, and fstat shows it is not the file.
  struct stat entry;
  if (!listed) {
    if (::fstatat(folder.fd(), place.name.c_str(), &entry, walked ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
      return unreadable_for(errno);
    }
    if (!S_ISREG(entry.st_mode)) return {LoadStatus::not_regular_file, {}};
  }
  FileDescriptor file(open_at(folder.fd(), place.name.c_str(), flags));
  if (!file.valid()) {
    return listed ? why_not_opened(folder.fd(), place.name.c_str(), *listed, errno) : unreadable_for(errno);
  }
  struct stat opened;
  if (::fstat(file.get(), &opened) != 0) return unreadable_for(errno);
  if (listed ? identity_of(opened) != *listed : !same_file(opened, entry)) {
    return unreadable_as(listed ? kNotTheFileListed : kNotTheFileThatWasChecked);
  }
  if (!S_ISREG(opened.st_mode)) return {LoadStatus::not_regular_file, {}};
  if (opened.st_size < 0 || static_cast<std::uint64_t>(opened.st_size) > kMaxFileSize) {
    return {LoadStatus::too_large, {}};
  }
  const auto size = static_cast<std::size_t>(opened.st_size);
  const FileIdentity identity = identity_of(opened);
  if (size == 0) {
    out.identity = identity;
    return {LoadStatus::loaded, {}};
  }

  // A small file is read into the thread's buffer, a byte more asked to
  // show one that grew meanwhile; where the caller can tell from the head
  // whether it needs the rest, the head is read first, and only it if not.
  const bool read_whole = size <= kLargestFileRead;
  const bool head_first = head_suffices != nullptr && size > kHeadSize;
  std::uint8_t* const buffer =
      read_whole || head_first ? take_read_buffer(read_whole ? size + 1 : kHeadSize, std::malloc) : nullptr;
  if (buffer == nullptr) return load_large_file(file.get(), size, identity, out);
  LoadedFile loaded;
  loaded.bytes = std::unique_ptr<std::uint8_t[], ReleaseLoadedBytes>(
      buffer, ReleaseLoadedBytes{0, false, this_threads_read_buffer()});
  loaded.identity = identity;
  std::size_t got = 0;
  if (head_first) {
    const auto head = read_at_least(file.get(), {buffer, kHeadSize}, kHeadSize);
    if (!head) return unreadable_for(errno);
    if (*head != kHeadSize) return unreadable_as(kCutShortWhileRead);
    loaded.size = got = kHeadSize;
    if (head_suffices({buffer, kHeadSize}, size)) {
      out = std::move(loaded);
      return {LoadStatus::loaded, {}};
    }
    if (!read_whole) return load_large_file(file.get(), size, identity, out);
  }
  const auto rest = read_at_least(file.get(), {buffer + got, size + 1 - got}, size - got);
  if (!rest) return unreadable_for(errno);
  got += *rest;
  if (got != size) return unreadable_as(got < size ? kCutShortWhileRead : kChangedWhileRead);
  loaded.size = size;
  out = std::move(loaded);
  return {LoadStatus::loaded, {}};
}

std::string missing_file_message() { return system_message(ENOENT); }

namespace {

// The regular file at `place`, opened to read as load_regular_file reaches
// it; -1 for anything else.
int open_regular_file(const Place& place, bool follow_a_link, struct stat& status) {
  const HeldFolder folder(place.folder);
  if (!folder.valid()) return -1;
  FileDescriptor file(
      open_at(folder.fd(), place.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | (follow_a_link ? 0 : O_NOFOLLOW)));
  if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return file.release();
}

}  // namespace

bool same_bytes(const Place& first, const Place& second) {
  struct stat first_status, second_status;
  const FileDescriptor first_file(open_regular_file(first, first.folder == nullptr, first_status));
  if (!first_file.valid()) return false;
  const FileDescriptor second_file(open_regular_file(second, false, second_status));
  if (!second_file.valid() || same_file(first_status, second_status) || first_status.st_size != second_status.st_size) {
    return false;
  }
  return same_blocks(first_file.get(), second_file.get(),
                     [](auto file, std::span<std::uint8_t> block) { return read_fully(file, block); });
}

bool read_file_in_parts(const NativeString& path, std::size_t most,
                        const std::function<bool(std::span<const std::uint8_t>)>& take) {
  struct stat entry;
  if (::stat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
  if (entry.st_size < 0 || static_cast<std::uint64_t>(entry.st_size) > kMaxFileSize) return false;
  // O_NONBLOCK: a FIFO put in its place meanwhile does not block the open,
  // and fstat shows it is another file.
  const FileDescriptor file(open_at(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat opened;
  if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !same_file(opened, entry)) return false;
  const auto size = static_cast<std::size_t>(entry.st_size);
  std::vector<std::uint8_t> buffer(std::clamp<std::size_t>(size, 1, most));
  for (std::size_t left = size; left != 0;) {
    const auto got = read_fully(file.get(), {buffer.data(), std::min(left, buffer.size())});
    if (!got || *got == 0) return false;  // cut short meanwhile
    left -= *got;
    if (!take({buffer.data(), *got})) return true;
  }
  return true;
}

}  // namespace firmname::platform
