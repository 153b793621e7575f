// Folders on POSIX: readdir, and the entries' status without following links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/folders.h"
#include "platform/posix_identity.h"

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

bool list_folder(const NativeChar* path, FinalLink final_link, FolderListing& out) {
  out = FolderListing{};
  // O_DIRECTORY: a FIFO of that name fails at once rather than waiting for a
  // writer. O_NOFOLLOW: a folder that another program swaps for a link after
  // the walk saw it is not followed.
  const int no_link = final_link == FinalLink::refuse ? O_NOFOLLOW : 0;
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | no_link | O_CLOEXEC | O_NONBLOCK);
  const std::unique_ptr<DIR, CloseFolder> folder(fd < 0 ? nullptr : ::fdopendir(fd));
  if (fd >= 0 && !folder) ::close(fd);
  struct stat folder_status;
  if (!folder || ::fstat(::dirfd(folder.get()), &folder_status) != 0) return false;

  FolderListing listing;
  listing.identity = identity_of(folder_status);
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      if (errno != 0) return false;
      break;
    }
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    // The status through the folder's own descriptor: the entry's identity
    // as stat gives it (readdir's inode number differs on some file systems),
    // and its size, which the walk hands on.
    struct stat status;
    if (::fstatat(::dirfd(folder.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone since it was listed
    }
    listing.entries.push_back({entry->d_name, kind_of(status.st_mode), identity_of(status),
                               static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))});
  }
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  out = std::move(listing);
  return true;
}

std::optional<FileStatus> status_of(const NativeChar* path) {
  struct stat status;
  if (::stat(path, &status) != 0) return std::nullopt;
  return FileStatus{kind_of(status.st_mode), identity_of(status),
                    static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0))};
}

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

}  // namespace firmname::platform
