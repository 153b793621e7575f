// Folders on Windows: one handle per folder, listed with the file ids of its
// entries, so that no entry has to be opened on its own.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "platform/folders.h"
#include "platform/windows_identity.h"  // and <windows.h>

namespace firmname::platform {

namespace {

struct CloseHandleOf {
  void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, CloseHandleOf>;

// Opens a file or folder only to ask about it, following links unless told
// not to (the link itself is opened then); others may go on using it
// meanwhile.
OwnedHandle open_to_ask(const wchar_t* path, DWORD access, FinalLink final_link = FinalLink::follow) {
  const DWORD link_flag = final_link == FinalLink::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  const HANDLE handle = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | link_flag, nullptr);
  return OwnedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

std::uint64_t join_halves(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

EntryKind kind_of(DWORD attributes, DWORD reparse_tag) {
  // Only links and junctions stand for another place; other reparse points
  // (cloud placeholders, deduplicated files) hold their data themselves.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT)) {
    return EntryKind::link;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
  return EntryKind::regular_file;
}

// UTF-16 units in code point order: the surrogates (U+10000 and up) after
// the rest of the basic plane, as UTF-8 bytes sort.
unsigned code_point_rank(wchar_t unit) {
  const unsigned value = static_cast<unsigned>(unit);
  if (value >= 0xD800 && value < 0xE000) return value + 0x2000;
  if (value >= 0xE000) return value - 0x800;
  return value;
}

bool before_in_code_point_order(const FolderEntry& a, const FolderEntry& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](wchar_t x, wchar_t y) { return code_point_rank(x) < code_point_rank(y); });
}

bool is_dot_or_dot_dot(std::wstring_view name) { return name == L"." || name == L".."; }

// Appends the entries that the listing call chained into `buffer`. Each
// entry is checked to lie inside the buffer before it is read.
void take_entries(const unsigned char* buffer, std::size_t size, std::uint64_t volume, FolderListing& listing) {
  constexpr std::size_t kHeader = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
  std::size_t offset = 0;
  while (offset + kHeader <= size) {
    FILE_ID_BOTH_DIR_INFO entry;
    std::memcpy(&entry, buffer + offset, kHeader);
    const std::size_t name_bytes = entry.FileNameLength;
    if (name_bytes > size - offset - kHeader) break;
    std::wstring name(name_bytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buffer + offset + kHeader, name.size() * sizeof(wchar_t));
    if (!is_dot_or_dot_dot(name)) {
      listing.entries.push_back({std::move(name),
                                 kind_of(entry.FileAttributes, entry.EaSize),
                                 {volume, static_cast<std::uint64_t>(entry.FileId.QuadPart)},
                                 static_cast<std::uint64_t>(std::max<LONGLONG>(entry.EndOfFile.QuadPart, 0))});
    }
    if (entry.NextEntryOffset == 0) break;
    offset += entry.NextEntryOffset;
  }
}

}  // namespace

bool list_folder(const NativeChar* path, FinalLink final_link, FolderListing& out) {
  out = FolderListing{};
  const OwnedHandle folder = open_to_ask(path, FILE_LIST_DIRECTORY, final_link);
  BY_HANDLE_FILE_INFORMATION information;
  if (!folder || !::GetFileInformationByHandle(folder.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        kind_of(tag.FileAttributes, tag.ReparseTag) == EntryKind::link) {
      return false;  // opened as the link itself: refused
    }
  }
  FolderListing listing;
  listing.identity = identity_of(information);

  // The entries are 8-byte aligned within the buffer.
  constexpr std::size_t kBufferBytes = 64 * 1024;
  const std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[kBufferBytes / sizeof(std::uint64_t)]);
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(folder.get(), request, buffer.get(), kBufferBytes)) {
    request = FileIdBothDirectoryInfo;
    take_entries(reinterpret_cast<const unsigned char*>(buffer.get()), kBufferBytes, listing.identity.volume, listing);
  }
  if (::GetLastError() != ERROR_NO_MORE_FILES) return false;

  std::sort(listing.entries.begin(), listing.entries.end(), before_in_code_point_order);
  out = std::move(listing);
  return true;
}

std::optional<FileStatus> status_of(const NativeChar* path) {
  const OwnedHandle file = open_to_ask(path, FILE_READ_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION information;
  if (!file || !::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  EntryKind kind = EntryKind::regular_file;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    kind = EntryKind::other;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = EntryKind::folder;
  }
  return FileStatus{kind, identity_of(information), join_halves(information.nFileSizeHigh, information.nFileSizeLow)};
}

NativeString join_path(NativeView folder, NativeView name) {
  NativeString path(folder);
  // "C:" names the drive's current folder: nothing goes between it and a name.
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/' && path.back() != L':') path += L'\\';
  path += name;
  return path;
}

NativeView folder_part(NativeView path) {
  const auto separator = path.find_last_of(L"\\/:");
  return separator == NativeView::npos ? NativeView() : path.substr(0, separator + 1);
}

}  // namespace firmname::platform
