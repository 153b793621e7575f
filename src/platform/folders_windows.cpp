// Folders on Windows: listed through the held handle of each, with the file
// ids of its entries, so that no entry has to be opened on its own.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.h"
#include "platform/windows_files.h"  // and <windows.h>

namespace firmname::platform {

namespace {

// Opens a file or folder only to ask about it, following links; others may
// go on using it meanwhile.
FileHandle open_to_ask(const wchar_t* path) {
  return FileHandle(::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

EntryKind kind_of(DWORD attributes, DWORD reparse_tag) {
  if (is_link(attributes, reparse_tag)) return EntryKind::link;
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

// Letters compared as the file system compares names: by the system's
// table of upper case letters, whatever the language.
bool same_letter(wchar_t a, wchar_t b) { return a == b || ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL; }

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The units of the character at `at`: two for a surrogate pair.
std::size_t character_units(std::wstring_view name, std::size_t at) {
  return is_high_surrogate(name[at]) && at + 1 < name.size() && is_low_surrogate(name[at + 1]) ? 2 : 1;
}

// `*` any run of characters, `?` one character, anything else itself in
// any case. Where the pattern fails after a `*`, that `*` takes one more
// character and the rest is tried again.
bool pattern_matches(std::wstring_view pattern, std::wstring_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::wstring_view::npos, star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && pattern[p] == L'?') {
      ++p;
      n += character_units(name, n);
    } else if (p < pattern.size() && same_letter(pattern[p], name[n])) {
      ++p;
      ++n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      star_name += character_units(name, star_name);
      n = star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// As the system matches: a pattern that ends in ".*" also takes names
// without that dot ("*.*" takes every name).
bool matches_as_windows_does(std::wstring_view pattern, std::wstring_view name) {
  if (pattern_matches(pattern, name)) return true;
  return pattern.ends_with(L".*") && pattern_matches(pattern.substr(0, pattern.size() - 2), name);
}

// Hidden as Explorer hides it, or as a POSIX listing does.
bool is_hidden(std::wstring_view name, DWORD attributes) {
  return name.starts_with(L'.') || (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// Appends the entries that the listing call chained into `buffer`. Each
// entry is checked to lie inside the buffer before it is read.
void take_entries(const unsigned char* buffer, std::size_t size, std::uint64_t volume, std::vector<FolderEntry>& out) {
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
      const bool hidden = is_hidden(name, entry.FileAttributes);
      out.push_back({std::move(name),
                     kind_of(entry.FileAttributes, entry.EaSize),
                     {volume, static_cast<std::uint64_t>(entry.FileId.QuadPart)},
                     static_cast<std::uint64_t>(std::max<LONGLONG>(entry.EndOfFile.QuadPart, 0)),
                     hidden});
    }
    if (entry.NextEntryOffset == 0) break;
    offset += entry.NextEntryOffset;
  }
}

}  // namespace

bool list_folder(const FolderRef& folder, std::vector<FolderEntry>& out, std::string* problem) {
  out.clear();
  const auto refused = [problem](DWORD error) {
    if (problem != nullptr) *problem = system_message(error);
    return false;
  };
  const HeldFolder held(folder);
  if (!held.valid()) return refused(held.error());
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(held.handle(), &information)) return refused(::GetLastError());

  // The entries are 8-byte aligned within the buffer.
  constexpr std::size_t kBufferBytes = 64 * 1024;
  const std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[kBufferBytes / sizeof(std::uint64_t)]);
  std::vector<FolderEntry> entries;
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(held.handle(), request, buffer.get(), kBufferBytes)) {
    request = FileIdBothDirectoryInfo;
    take_entries(reinterpret_cast<const unsigned char*>(buffer.get()), kBufferBytes, information.dwVolumeSerialNumber,
                 entries);
  }
  if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) return refused(error);

  std::sort(entries.begin(), entries.end(), before_in_code_point_order);
  out = std::move(entries);
  return true;
}

std::optional<FileStatus> status_of(const NativeChar* path) {
  const FileHandle file = open_to_ask(path);
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  EntryKind kind = EntryKind::regular_file;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    kind = EntryKind::other;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = EntryKind::folder;
  }
  return FileStatus{kind, identity_of(information), join_halves(information.nFileSizeHigh, information.nFileSizeLow)};
}

bool expand_wildcards(NativeView argument, bool with_hidden, std::vector<NativeString>& out) {
  const NativeView folder = folder_part(argument);
  const NativeView pattern = argument.substr(folder.size());
  if (pattern.find_first_of(L"*?") == NativeView::npos) return false;
  const NativeString folder_path(folder.empty() ? L"." : folder);
  const auto status = status_of(folder_path.c_str());
  if (!status || status->kind != EntryKind::folder) return false;
  std::vector<FolderEntry> entries;
  const auto listed =
      std::make_shared<const FolderTrail>(FolderTrail{nullptr, folder_path, folder_path, status->identity});
  if (!list_folder(listed, entries)) return false;
  const std::size_t before = out.size();
  for (const FolderEntry& entry : entries) {
    if ((with_hidden || !entry.hidden) && matches_as_windows_does(pattern, entry.name)) {
      out.push_back(NativeString(folder) + entry.name);
    }
  }
  return out.size() != before;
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

bool is_absolute_path(NativeView path) {
  if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/')) return true;
  return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

NativeString absolute_path(NativeView path) {
  const NativeString relative(path);
  std::vector<wchar_t> full(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetFullPathNameW(relative.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) return NativeString(full.data(), length);
    full.resize(length);  // the size it needs, with the terminator
  }
}

}  // namespace firmname::platform
