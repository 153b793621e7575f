// Windows implementation of the platform layer (Win32, wide calls only).
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace firmname::platform {

// Native text is UTF-16 already.
std::size_t wide_length(NativeView text) { return text.size(); }

void ReleaseLoadedBytes::operator()(std::uint8_t* bytes) const noexcept {
  std::free(bytes);
}

namespace {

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

 private:
  HANDLE handle_;
};

// The size of the file by its directory entry, if it is a plain file: not
// a folder, a device or a reparse point standing for something else.
std::optional<std::uint64_t> regular_file_size(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return std::nullopt;
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if ((data.dwFileAttributes & kNotAFile) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Reads until `out` is full or the file ends; returns the bytes read, or
// nothing on a read error.
std::optional<std::size_t> read_fully(HANDLE file, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file, out.data() + done, wanted, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Deletes a file even if it carries the read-only attribute (a copy takes
// its original's). On failure the file keeps its attributes.
bool delete_file(const wchar_t* path) {
  if (::DeleteFileW(path)) return true;
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  if (!::SetFileAttributesW(path, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return false;
  if (::DeleteFileW(path)) return true;
  ::SetFileAttributesW(path, attributes);
  return false;
}

// 8-bit text in the ANSI code page as UTF-16.
std::wstring ansi_to_wide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int units = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), units);
  return wide;
}

}  // namespace

bool load_regular_file(const NativeChar* path, LoadedFile& out) {
  out = LoadedFile{};
  const auto size_by_path = regular_file_size(path);
  if (!size_by_path || *size_by_path > kMaxFileSize) return false;

  // Others may go on reading and writing the file while it is loaded.
  FileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr));
  // A name swapped for a pipe or a device after the check is refused here.
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION opened;
  if (!::GetFileInformationByHandle(file.get(), &opened) ||
      (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }

  // The opened file's size, which for a symbolic link is its target's, as
  // on POSIX; for a plain file it is the directory entry's.
  const std::uint64_t opened_size = static_cast<std::uint64_t>(opened.nFileSizeHigh) << 32 | opened.nFileSizeLow;
  if (opened_size > kMaxFileSize) return false;
  const auto size = static_cast<std::size_t>(opened_size);
  LoadedFile loaded;
  loaded.bytes.reset(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)));
  if (!loaded.bytes) return false;
  const auto got = read_fully(file.get(), {loaded.bytes.get(), size});
  if (!got || *got != size) return false;
  loaded.size = size;
  out = std::move(loaded);
  return true;
}

bool move_without_replacing(const NativeChar* from, const NativeChar* to) {
  // Without flags the move never replaces an existing file and stays on
  // one volume.
  if (::MoveFileExW(from, to, 0)) return true;
  if (::GetLastError() != ERROR_NOT_SAME_DEVICE) return false;

  // Across volumes: a copy that is never put over an existing file, then
  // the original removed; whatever fails, only the original remains. A
  // target that exists already (a folder, say) is left alone.
  if (::GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) return false;
  if (!::CopyFileExW(from, to, nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
    const DWORD error = ::GetLastError();
    // Any other failure came after the target was free, so a partial copy
    // there is ours.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) delete_file(to);
    return false;
  }
  // A read-only original moves as on POSIX, where the mode does not stop it.
  if (!delete_file(from)) {
    delete_file(to);
    return false;
  }
  return true;
}

std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text,
                                             std::span<NativeChar> out) {
  if (text.empty()) return 0;
  if (text.size() > INT_MAX) return std::nullopt;
  const int room = static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX));
  if (room == 0) return std::nullopt;
  const int written = ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(text.data()),
                                            static_cast<int>(text.size()), out.data(), room);
  if (written <= 0) return std::nullopt;  // Does not fit.
  return static_cast<std::size_t>(written);
}

NativeString executable_folder() {
  // The wide call, so that a folder whose name lies outside the ANSI code
  // page is found too; the buffer grows for paths beyond MAX_PATH.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 1u << 16) return {};  // Longer than any Windows path.
    path.resize(path.size() * 2);
  }
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  path.resize(separator + 1);
  return path;
}

std::size_t read_profile_string(const NativeString& file, std::string_view section,
                                std::string_view key, std::span<char> out) {
  if (out.empty()) return 0;
  out[0] = '\0';
  if (out.size() > INT_MAX) out = out.first(INT_MAX);
  // The 8-bit profile call takes no wide file name, so the wide one reads
  // the value and it is turned back into ANSI text.
  const std::wstring wide_section = ansi_to_wide(section);
  const std::wstring wide_key = ansi_to_wide(key);
  std::wstring value(out.size(), L'\0');
  const DWORD units = ::GetPrivateProfileStringW(wide_section.c_str(), wide_key.c_str(), L"",
                                                 value.data(), static_cast<DWORD>(value.size()),
                                                 file.c_str());
  if (units == 0) return 0;
  const int value_length = static_cast<int>(std::min<std::size_t>(units, value.size() - 1));
  const int bytes = ::WideCharToMultiByte(CP_ACP, 0, value.data(), value_length, nullptr, 0,
                                          nullptr, nullptr);
  if (bytes <= 0) return 0;
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, value.data(), value_length, ansi.data(), bytes, nullptr, nullptr);
  const std::size_t length = std::min(ansi.size(), out.size() - 1);
  std::copy_n(ansi.begin(), length, out.begin());
  out[length] = '\0';
  return length;
}

}  // namespace firmname::platform
