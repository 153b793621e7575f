// Folders on POSIX: readdir through the folder's held descriptor, and the
// entries' status without following links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/folders.h"
#include "platform/posix_files.h"

namespace firmname::platform {

namespace {

struct CloseFolder {
  void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regular_file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

}  // namespace

bool list_folder(const FolderRef& folder, std::vector<FolderEntry>& out, std::string* problem) {
  out.clear();
  const auto refused = [problem](int error) {
    if (problem != nullptr) *problem = system_message(error);
    return false;
  };
  const HeldFolder held(folder);
  if (!held.valid()) return refused(held.error());
  // A descriptor for readdir, which closedir closes: a copy of the held one,
  // as a folder that may be read and not searched cannot be opened again
  // through itself. The copy shares the held one's position, which nothing
  // else moves: the walk lists each folder once, on one thread.
  int fd = ::fcntl(held.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    close_idle_folders();
    fd = ::fcntl(held.fd(), F_DUPFD_CLOEXEC, 0);
  }
  if (fd < 0) return refused(errno);
  const std::unique_ptr<DIR, CloseFolder> listing(::fdopendir(fd));
  if (!listing) {
    const int error = errno;
    ::close(fd);
    return refused(error);
  }
  ::rewinddir(listing.get());

  std::vector<FolderEntry> entries;
  int untold = 0;  // why the first entry whose kind cannot be told cannot
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return refused(errno);
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    const bool hidden = entry->d_name[0] == '.';
    // The status through the folder's own descriptor: the entry's identity
    // as stat gives it (readdir's inode number differs on some file systems),
    // and its size, which the walk hands on. An entry gone since it was
    // listed is passed over; one whose status is refused (a folder that may
    // be read and not searched) is there all the same.
    struct stat status;
    if (::fstatat(held.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      if (untold == 0) untold = errno;
      entries.push_back({entry->d_name, EntryKind::unreadable, {}, 0, hidden});
      continue;
    }
    entries.push_back({entry->d_name, kind_of(status.st_mode), identity_of(status),
                       static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)), hidden});
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  out = std::move(entries);
  if (untold != 0 && problem != nullptr) *problem = system_message(untold);
  return true;
}

std::optional<FileStatus> status_of(const NativeChar* path) {
  struct stat status;
  if (::stat(path, &status) != 0) return std::nullopt;
  return FileStatus{kind_of(status.st_mode), identity_of(status),
                    static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))};
}

// The shell has expanded the wildcards already; what is left is a name.
bool expand_wildcards(NativeView, bool, std::vector<NativeString>&) { return false; }

NativeString join_path(NativeView folder, NativeView name) {
  NativeString path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

NativeView folder_part(NativeView path) {
  const auto separator = path.rfind('/');
  return separator == NativeView::npos ? NativeView() : path.substr(0, separator + 1);
}

bool is_absolute_path(NativeView path) { return !path.empty() && path.front() == '/'; }

NativeString absolute_path(NativeView path) {
  if (is_absolute_path(path)) return NativeString(path);
  // Textual on purpose: resolving links or ".." would name another entry
  // than the one the system reaches through this path.
  std::vector<char> folder(PATH_MAX);
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  return join_path(folder.data(), path);
}

}  // namespace firmname::platform
