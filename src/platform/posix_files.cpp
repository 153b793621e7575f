// The descriptors the POSIX layer shares, and the folders it holds open.
#include "platform/posix_files.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace firmname::platform {

namespace {

int open_at_once(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folders of walked places that are open. A folder in use stays open;
// of the others the most recently used stay, up to a number that leaves the
// process room for its files (a folder's files come one after another, so a
// few serve a whole walk), and the rest are closed.
class OpenFolders {
 public:
  // A descriptor of `folder`, in use until release(); -1 and errno when it
  // cannot be had.
  int acquire(const FolderRef& folder) {
    const std::lock_guard lock(mutex_);
    // The folders from this one up to the first one open (or the folder
    // argument), then opened down from there, each through the one above.
    std::vector<const FolderRef*> chain;
    for (const FolderRef* at = &folder; *at && !open_.contains(at->get()); at = &(*at)->parent) chain.push_back(at);
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
      const FolderTrail& trail = ***step;
      int above = AT_FDCWD;
      if (trail.parent) above = take(trail.parent.get());
      const int fd = open_checked(above, trail);
      const int error = errno;
      if (trail.parent) put_back(trail.parent.get());
      if (fd < 0) {
        errno = error;
        return -1;
      }
      open_.emplace(&trail, Entry{**step, fd, 0, idle_.end()});
      idle_.push_front(&trail);
      open_.at(&trail).idle_at = idle_.begin();
      // A long chain keeps no more open than the few it needs.
      close_idle_beyond(most_idle_folders());
    }
    const int fd = take(folder.get());
    close_idle_beyond(most_idle_folders());
    return fd;
  }

  void release(const FolderTrail* folder) {
    const std::lock_guard lock(mutex_);
    put_back(folder);
    close_idle_beyond(most_idle_folders());
  }

  void close_idle() {
    const std::lock_guard lock(mutex_);
    close_idle_beyond(0);
  }

 private:
  struct Entry {
    FolderRef keep;  // so that the key stays this folder's while it is open
    int fd;
    std::size_t users;
    std::list<const FolderTrail*>::iterator idle_at;  // idle_.end() while in use
  };

  // Opens `trail` in the folder `above`, not following a link but for the
  // folder argument, and checks that it is the folder the walk saw there.
  int open_checked(int above, const FolderTrail& trail) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | (trail.parent ? O_NOFOLLOW : 0);
    int opened = open_at_once(above, trail.name.c_str(), flags, 0);
    if (opened < 0 && (errno == EMFILE || errno == ENFILE)) {
      close_idle_beyond(0);
      opened = open_at_once(above, trail.name.c_str(), flags, 0);
    }
    FileDescriptor fd(opened);
    struct stat status;
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0) return -1;
    if (identity_of(status) != trail.identity) {
      errno = ENOENT;  // the folder the walk listed is no longer there
      return -1;
    }
    return fd.release();
  }

  int take(const FolderTrail* folder) {
    Entry& entry = open_.at(folder);
    if (entry.idle_at != idle_.end()) {
      idle_.erase(entry.idle_at);
      entry.idle_at = idle_.end();
    }
    ++entry.users;
    return entry.fd;
  }

  void put_back(const FolderTrail* folder) {
    Entry& entry = open_.at(folder);
    if (--entry.users != 0) return;
    idle_.push_front(folder);
    entry.idle_at = idle_.begin();
  }

  void close_idle_beyond(std::size_t most) {
    while (idle_.size() > most) {
      const auto found = open_.find(idle_.back());
      idle_.pop_back();
      ::close(found->second.fd);
      open_.erase(found);
    }
  }

  std::mutex mutex_;
  std::unordered_map<const FolderTrail*, Entry> open_;
  std::list<const FolderTrail*> idle_;  // most recently used first
};

}  // namespace

std::size_t most_idle_folders() {
  static const std::size_t most = [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::size_t{64};
    return std::min<std::size_t>(64, static_cast<std::size_t>(limit.rlim_cur) / 4);
  }();
  return most;
}

namespace {

OpenFolders& open_folders() {
  static OpenFolders* const folders = new OpenFolders;  // never destroyed: threads may hold folders at exit
  return *folders;
}

}  // namespace

int open_at(int folder, const char* name, int flags, mode_t mode) {
  const int fd = open_at_once(folder, name, flags, mode);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  close_idle_folders();
  return open_at_once(folder, name, flags, mode);
}

void close_idle_folders() { open_folders().close_idle(); }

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
  fd_ = open_folders().acquire(folder);
  if (fd_ < 0) error_ = errno != 0 ? errno : ENOENT;
}

HeldFolder::~HeldFolder() {
  if (folder_ && error_ == 0) open_folders().release(folder_.get());
}

}  // namespace firmname::platform
