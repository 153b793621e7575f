// What the files of the Windows layer share: the system's messages, and the
// folders of walked places held open.
#include "platform/windows_files.h"

#include <optional>

#include "platform/folders.h"
#include "platform/open_folders.h"

namespace firmname::platform {

// Handles are many; a held folder is one another program cannot rename, so
// not too many are held beside those in use.
std::size_t most_idle_folders() { return 64; }

namespace {

void close_handle(HANDLE handle) { ::CloseHandle(handle); }

// Opens `trail` by its path, not following a link but for the folder
// argument, and checks that it is the folder the walk saw there; `error`
// says why not. The folder above is held already, while this one is open.
std::optional<HANDLE> open_checked(const FolderTrail& trail, DWORD& error) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (trail.parent ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  FileHandle folder(::CreateFileW(trail.path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!folder.valid() || !::GetFileInformationByHandle(folder.get(), &information)) {
    error = ::GetLastError();
    return std::nullopt;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || identity_of(information) != trail.identity ||
      opened_a_link(folder.get(), information)) {
    error = ERROR_PATH_NOT_FOUND;  // the folder the walk listed is no longer there
    return std::nullopt;
  }
  return folder.release();
}

OpenFolders<HANDLE>& open_folders() {
  // Never destroyed: threads may hold folders at exit.
  static auto* const folders = new OpenFolders<HANDLE>(OpenFolders<HANDLE>::Above::held_while_open);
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
  const std::optional<HANDLE> handle = open_folders().acquire(
      folder, [this](const FolderTrail& trail, std::optional<HANDLE>) { return open_checked(trail, error_); },
      close_handle);
  if (handle) {
    handle_ = *handle;
  } else if (error_ == ERROR_SUCCESS) {
    error_ = ERROR_PATH_NOT_FOUND;
  }
}

HeldFolder::~HeldFolder() {
  if (folder_ && valid()) open_folders().release(folder_.get(), close_handle);
}

NativeString HeldFolder::path_of(const NativeString& name) const {
  return folder_ ? join_path(folder_->path, name) : name;
}

}  // namespace firmname::platform
