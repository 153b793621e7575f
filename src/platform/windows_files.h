// What the files of the Windows layer share: handles that close themselves,
// a file's identity, reading and writing whole, and the folders of walked
// places held open.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/windows_calls.h"  // and <windows.h>

namespace firmname::platform {

inline std::uint64_t join_halves(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

inline FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber, join_halves(information.nFileIndexHigh, information.nFileIndexLow)};
}

// The system's message for an error code, as UTF-8 without the closing
// period and line break.
std::string system_message(DWORD error);

// 8-bit text in the ANSI code page as UTF-16; empty where it cannot be.
inline std::wstring ansi_to_wide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), units);
  return wide;
}

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Hands the handle over: it is no longer closed here.
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

// Only links and junctions stand for another place; other reparse points
// (cloud placeholders, deduplicated files) hold their data themselves.
inline bool is_link(DWORD attributes, DWORD reparse_tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// Whether the entry open as `file` (with FILE_FLAG_OPEN_REPARSE_POINT) is a
// link or a junction itself.
inline bool opened_a_link(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information) {
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return !::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
         is_link(tag.FileAttributes, tag.ReparseTag);
}

// Reads into `out` until it holds at least `least` bytes or the file ends;
// returns the bytes read, or nothing on a read error. A read of a file's
// rest and a byte more that gives the rest alone has met the file's end,
// with no further read to show it.
inline std::optional<std::size_t> read_at_least(HANDLE file, std::span<std::uint8_t> out, std::size_t least) {
  std::size_t done = 0;
  while (done < least) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!windows_calls().read_file(file, out.data() + done, wanted, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Reads until `out` is full or the file ends.
inline std::optional<std::size_t> read_fully(HANDLE file, std::span<std::uint8_t> out) {
  return read_at_least(file, out, out.size());
}

// Writes all of `units` through `write` (a WriteFile or WriteConsoleW call),
// at most `most_at_once` of them a call.
template <typename Unit, typename Write>
bool write_in_chunks(std::span<const Unit> units, std::size_t most_at_once, Write write) {
  while (!units.empty()) {
    DWORD put = 0;
    if (!write(units.data(), static_cast<DWORD>(std::min(units.size(), most_at_once)), &put) || put == 0) return false;
    units = units.subspan(put);
  }
  return true;
}

// The folder of a place, held open while this lives: nothing for a place
// without one (its name is a path), else a handle of the folder the walk
// listed, from the run's few held open, or opened anew by its path and
// checked to be the folder the listing saw. A held folder, and every folder
// above it up to the folder argument, is open without FILE_SHARE_DELETE, so
// that nobody can rename it or put another folder or a link in its place
// while its files are reached by their paths through it.
class HeldFolder {
 public:
  explicit HeldFolder(const FolderRef& folder);
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  bool valid() const { return error_ == ERROR_SUCCESS; }
  DWORD error() const { return error_; }  // when not valid
  HANDLE handle() const { return handle_; }

  // The path of the entry `name` of the place: in the folder, or `name`
  // itself for a place without folder.
  NativeString path_of(const NativeString& name) const;

 private:
  FolderRef folder_;
  HANDLE handle_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace firmname::platform
