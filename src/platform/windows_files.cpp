// What the files of the Windows layer share: the system's messages, and the
// folders of walked places held open.
#include "platform/windows_files.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/folders.h"

namespace firmname::platform {

// Handles are many; a held folder is one another program cannot rename, so
// not too many are held beside those in use.
std::size_t most_idle_folders() { return 64; }

namespace {

// The folders of walked places that are open. A folder in use stays open,
// and so does every folder above it, which its path goes through; of the
// others the most recently used stay, up to a number (a folder's files come
// one after another, so a few serve a whole walk), and the rest are closed.
class OpenFolders {
 public:
  // A handle of `folder`, in use until release(); nullptr and the error
  // when it cannot be had.
  HANDLE acquire(const FolderRef& folder, DWORD& error) {
    const std::lock_guard lock(mutex_);
    // The folders from this one up to the first one open (or the folder
    // argument), then opened down from there, each while the one above is
    // held.
    std::vector<const FolderRef*> chain;
    for (const FolderRef* at = &folder; *at && !open_.contains(at->get()); at = &(*at)->parent) chain.push_back(at);
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
      const FolderTrail& trail = ***step;
      const HANDLE handle = open_checked(trail, error);
      if (handle == nullptr) {
        close_idle_beyond(most_idle_folders());
        return nullptr;
      }
      if (trail.parent) take(trail.parent.get());  // held as long as this one is open
      make_idle(open_.emplace(&trail, Entry{**step, handle, 0, idle_.end()}).first->second, &trail);
    }
    const HANDLE handle = take(folder.get());
    close_idle_beyond(most_idle_folders());
    return handle;
  }

  void release(const FolderTrail* folder) {
    const std::lock_guard lock(mutex_);
    put_back(folder);
    close_idle_beyond(most_idle_folders());
  }

 private:
  struct Entry {
    FolderRef keep;  // so that the key stays this folder's while it is open
    HANDLE handle;
    std::size_t users;                                // callers, and folders open below it
    std::list<const FolderTrail*>::iterator idle_at;  // idle_.end() while in use
  };

  // Opens `trail` by its path, not following a link but for the folder
  // argument, and checks that it is the folder the walk saw there.
  static HANDLE open_checked(const FolderTrail& trail, DWORD& error) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (trail.parent ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    FileHandle folder(::CreateFileW(trail.path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &information)) {
      error = ::GetLastError();
      return nullptr;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || identity_of(information) != trail.identity ||
        opened_a_link(folder.get(), information)) {
      error = ERROR_PATH_NOT_FOUND;  // the folder the walk listed is no longer there
      return nullptr;
    }
    return folder.release();
  }

  HANDLE take(const FolderTrail* folder) {
    Entry& entry = open_.at(folder);
    if (entry.idle_at != idle_.end()) {
      idle_.erase(entry.idle_at);
      entry.idle_at = idle_.end();
    }
    ++entry.users;
    return entry.handle;
  }

  void put_back(const FolderTrail* folder) {
    Entry& entry = open_.at(folder);
    if (--entry.users == 0) make_idle(entry, folder);
  }

  void make_idle(Entry& entry, const FolderTrail* folder) {
    idle_.push_front(folder);
    entry.idle_at = idle_.begin();
  }

  // Closing a folder lets go of the one above it, which may become idle in
  // turn.
  void close_idle_beyond(std::size_t most) {
    while (idle_.size() > most) {
      const auto found = open_.find(idle_.back());
      idle_.pop_back();
      const FolderTrail* const above = found->second.keep->parent.get();
      ::CloseHandle(found->second.handle);
      open_.erase(found);
      if (above != nullptr) put_back(above);
    }
  }

  std::mutex mutex_;
  std::unordered_map<const FolderTrail*, Entry> open_;
  std::list<const FolderTrail*> idle_;  // most recently used first
};

OpenFolders& open_folders() {
  static OpenFolders* const folders = new OpenFolders;  // never destroyed: threads may hold folders at exit
  return *folders;
}

}  // namespace

std::string system_message(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length != 0 ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return native_to_utf8(message);
}

HeldFolder::HeldFolder(const FolderRef& folder) : folder_(folder) {
  if (!folder) return;
  handle_ = open_folders().acquire(folder, error_);
  if (handle_ == nullptr && error_ == ERROR_SUCCESS) error_ = ERROR_PATH_NOT_FOUND;
}

HeldFolder::~HeldFolder() {
  if (folder_ && valid()) open_folders().release(folder_.get());
}

NativeString HeldFolder::path_of(const NativeString& name) const {
  return folder_ ? join_path(folder_->path, name) : name;
}

}  // namespace firmname::platform
