// Windows implementation of the platform layer (Win32, wide calls only).
#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <new>
#include <string>

#include "platform/windows_identity.h"  // and <windows.h>

namespace firmname::platform {

// Native text is UTF-16 already.
std::size_t wide_length(NativeView text) { return text.size(); }

void ReleaseLoadedBytes::operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }

// The bytes are read into memory, never mapped: a file cut short meanwhile
// is not read whole, and its load fails.
bool content_is_intact(const LoadedFile&) { return true; }

ContentWatch current_content_watch() { return nullptr; }
void share_content_watch(ContentWatch) {}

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
// a folder or a device.
LoadStatus regular_file_size(const wchar_t* path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return LoadStatus::unreadable;
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if ((data.dwFileAttributes & kNotAFile) != 0) return LoadStatus::not_regular_file;
  size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return size > kMaxFileSize ? LoadStatus::too_large : LoadStatus::loaded;
}

// The system's message for an error code, as UTF-8 without the closing
// period and line break.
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

bool is_target_exists_error(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// The identity of the file behind a name (not following a final link).
std::optional<BY_HANDLE_FILE_INFORMATION> file_identity(const wchar_t* path) {
  FileHandle file(::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information)) return std::nullopt;
  return information;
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

// Whether `path` still names the file `file` (or a link to it), and not one
// that another program has put there since.
bool names_file(const wchar_t* path, const FileIdentity& file) {
  FileHandle opened(::CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  return opened.valid() && ::GetFileType(opened.get()) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(opened.get(), &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && identity_of(information) == file;
}

// The temporary copy while it exists, for the console control handler,
// which runs on a thread of its own.
wchar_t temporary_copy_path[MAX_PATH + 64];
volatile LONG temporary_copy_exists = 0;

BOOL WINAPI remove_temporary_copy_and_end(DWORD) {
  if (::InterlockedCompareExchange(&temporary_copy_exists, 0, 1) == 1) ::DeleteFileW(temporary_copy_path);
  return FALSE;  // the next handler, the system's own, ends the run
}

// Deletes the temporary copy, if it still exists, when it goes out of scope:
// whichever way the move ends, only the final name is left.
struct TemporaryCopyGuard {
  ~TemporaryCopyGuard() {
    if (::InterlockedCompareExchange(&temporary_copy_exists, 0, 1) == 1) delete_file(temporary_copy_path);
  }
};

// Creates a new file for the copy in the folder of `to` (CREATE_NEW: nobody
// else can have made it), which Ctrl-C, Ctrl-Break and closing the console
// delete again. Others may delete it while it is open, which the control
// handler does.
HANDLE create_temporary_copy(const wchar_t* to) {
  const wchar_t* const name = std::max(std::wcsrchr(to, L'\\'), std::wcsrchr(to, L'/'));
  const std::size_t folder_length = name == nullptr ? 0 : static_cast<std::size_t>(name - to) + 1;
  static unsigned counter = 0;
  ::SetConsoleCtrlHandler(remove_temporary_copy_and_end, TRUE);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int length = std::swprintf(temporary_copy_path, std::size(temporary_copy_path), L"%.*ls.firmname-%lu-%u.tmp",
                                     static_cast<int>(folder_length), to, ::GetCurrentProcessId(), counter++);
    if (length < 0) return INVALID_HANDLE_VALUE;
    // Marked before it exists, so that no control event can come between.
    temporary_copy_exists = 1;
    const HANDLE copy = ::CreateFileW(temporary_copy_path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (copy != INVALID_HANDLE_VALUE) return copy;
    const DWORD error = ::GetLastError();
    temporary_copy_exists = 0;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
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

bool write_fully(HANDLE file, std::span<const std::uint8_t> bytes) {
  return write_in_chunks(bytes, std::size_t{1} << 30, [file](const std::uint8_t* data, DWORD size, DWORD* put) {
    return ::WriteFile(file, data, size, put, nullptr) != 0;
  });
}

constexpr std::size_t kCopyBufferSize = 1 << 20;

// Copies `size` bytes of `source` into `copy`; the source ending early (it
// shrank) fails.
bool copy_data(HANDLE source, HANDLE copy, std::uint64_t size, std::span<std::uint8_t> buffer) {
  for (std::uint64_t done = 0; done < size;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
    const auto got = read_fully(source, buffer.first(wanted));
    if (got && *got != wanted) ::SetLastError(ERROR_HANDLE_EOF);
    if (!got || *got != wanted || !write_fully(copy, buffer.first(wanted))) return false;
    done += wanted;
  }
  return true;
}

// What a copy keeps of its original's attributes (the rest describe how the
// file is stored).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Copies the loaded file at `from` into a new temporary file in the folder of
// `to` (temporary_copy_path), with its times where the file system allows,
// and flushes the copy to disk. `original` and `copied` tell which files the
// two are.
bool copy_to_temporary_file(const wchar_t* from, const wchar_t* to, const FileIdentity& loaded,
                            BY_HANDLE_FILE_INFORMATION& original, FileIdentity& copied) {
  // Not shared for writing: bytes another program wrote while the copy runs
  // would be lost with the original. A file open for writing is not moved.
  FileHandle source(::CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source.valid() || !::GetFileInformationByHandle(source.get(), &original)) return false;
  if (identity_of(original) != loaded) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);  // the file that was read is no longer there
    return false;
  }
  // The buffer is had before anything is made, so that running out of memory
  // leaves nothing behind.
  const std::unique_ptr<std::uint8_t[]> memory(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (!memory) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }

  FileHandle copy(create_temporary_copy(to));
  BY_HANDLE_FILE_INFORMATION made;
  const std::uint64_t size = static_cast<std::uint64_t>(original.nFileSizeHigh) << 32 | original.nFileSizeLow;
  if (!copy.valid() || !::GetFileInformationByHandle(copy.get(), &made) ||
      !copy_data(source.get(), copy.get(), size, {memory.get(), kCopyBufferSize})) {
    return false;
  }
  copied = identity_of(made);
  ::SetFileTime(copy.get(), &original.ftCreationTime, &original.ftLastAccessTime, &original.ftLastWriteTime);
  return ::FlushFileBuffers(copy.get());
}

MoveResult failure(DWORD error) {
  if (is_target_exists_error(error)) return {MoveStatus::target_exists, {}};
  return {MoveStatus::failed, system_message(error)};
}

// Across volumes: the file is copied under a temporary name in the folder of
// `to`, flushed to disk, and given the name `to` (never replacing a file of
// that name) before the original is deleted. Until then, any failure deletes
// the copy and leaves the original as it was.
MoveResult move_across_volumes(const wchar_t* from, const wchar_t* to, const FileIdentity& loaded) {
  // A target that exists already (a folder, say) is left alone.
  if (::GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) return {MoveStatus::target_exists, {}};
  const TemporaryCopyGuard guard;
  BY_HANDLE_FILE_INFORMATION original;
  FileIdentity copied;
  if (!copy_to_temporary_file(from, to, loaded, original, copied) || !::MoveFileExW(temporary_copy_path, to, 0)) {
    return failure(::GetLastError());
  }
  temporary_copy_exists = 0;
  // The attributes once the copy has its name: the control handler could not
  // delete a read-only temporary file.
  ::SetFileAttributesW(to, original.dwFileAttributes & kKeptAttributes);

  // A file that another program has put at `from` meanwhile keeps that name;
  // the copy holds what was moved. A read-only original moves as on POSIX,
  // where the mode does not stop it. The name must be gone afterwards: wine
  // reports a deletion that the file system refuses (a read-only volume) as
  // done.
  if (names_file(from, loaded) && (!delete_file(from) || names_file(from, loaded))) {
    const DWORD error = ::GetLastError();
    if (names_file(to, copied)) delete_file(to);
    return failure(error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error);
  }
  return {MoveStatus::moved, {}};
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

LoadStatus load_regular_file(const NativeChar* path, LoadedFile& out) {
  out = LoadedFile{};
  std::uint64_t size_by_path = 0;
  if (const LoadStatus status = regular_file_size(path, size_by_path); status != LoadStatus::loaded) return status;

  // Others may go on reading, writing and renaming the file while it is
  // loaded, as on POSIX: a run that decides several files at once moves one
  // while another thread may still be reading it under another name.
  FileHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return LoadStatus::unreadable;
  // A name swapped for a pipe or a device after the check is refused here.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return LoadStatus::not_regular_file;
  BY_HANDLE_FILE_INFORMATION opened;
  if (!::GetFileInformationByHandle(file.get(), &opened)) return LoadStatus::unreadable;
  if ((opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return LoadStatus::not_regular_file;

  // The opened file's size, which for a symbolic link is its target's, as
  // on POSIX; for a plain file it is the directory entry's.
  const std::uint64_t opened_size = static_cast<std::uint64_t>(opened.nFileSizeHigh) << 32 | opened.nFileSizeLow;
  if (opened_size > kMaxFileSize) return LoadStatus::too_large;
  const auto size = static_cast<std::size_t>(opened_size);
  LoadedFile loaded;
  loaded.bytes.reset(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)));
  if (!loaded.bytes) return LoadStatus::unreadable;
  const auto got = read_fully(file.get(), {loaded.bytes.get(), size});
  if (!got || *got != size) return LoadStatus::unreadable;
  loaded.size = size;
  loaded.identity = identity_of(opened);
  out = std::move(loaded);
  return LoadStatus::loaded;
}

MoveResult move_without_replacing(const NativeChar* from, const NativeChar* to, const FileIdentity& loaded) {
  if (!names_file(from, loaded)) return {MoveStatus::failed, std::string(kNotTheFileThatWasRead)};
  // Without flags the move never replaces an existing file and stays on
  // one volume.
  if (::MoveFileExW(from, to, 0)) return {MoveStatus::moved, {}};
  if (const DWORD error = ::GetLastError(); error != ERROR_NOT_SAME_DEVICE) return failure(error);
  return move_across_volumes(from, to, loaded);
}

bool entry_exists(const NativeChar* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool names_same_file(const NativeChar* first, const NativeChar* second) {
  const auto a = file_identity(first);
  const auto b = file_identity(second);
  return a && b && identity_of(*a) == identity_of(*b);
}

std::string native_to_utf8(NativeView text) {
  std::string utf8;
  utf8.reserve(text.size());
  const auto put = [&utf8](char32_t code, int continuation_bytes, unsigned lead) {
    utf8.push_back(static_cast<char>(lead | (code >> (6 * continuation_bytes))));
    for (int k = continuation_bytes - 1; k >= 0; --k)
      utf8.push_back(static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F)));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    const bool high = code >= 0xD800 && code <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (code < 0x80) {
      put(code, 0, 0);
    } else if (code < 0x800) {
      put(code, 1, 0xC0);
    } else if (code < 0x10000) {
      put(code, 2, 0xE0);  // an unpaired surrogate too
    } else {
      put(code, 3, 0xF0);
    }
  }
  return utf8;
}

namespace {

thread_local DWORD t_output_error = 0;  // GetLastError of the last write_output that failed

// write_output, with the reason in GetLastError when it fails.
bool write_whole_output(OutputStream stream, std::string_view text) {
  const HANDLE handle = ::GetStdHandle(stream == OutputStream::standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr) ::SetLastError(ERROR_INVALID_HANDLE);  // the process has no such stream
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  if (text.empty()) return true;
  if (text.size() > INT_MAX) return false;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    const int length = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
    return write_in_chunks(std::span<const wchar_t>(wide), std::size_t{1} << 14,
                           [handle](const wchar_t* data, DWORD size, DWORD* put) {
                             return ::WriteConsoleW(handle, data, size, put, nullptr) != 0;
                           });
  }
  return write_fully(handle, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

bool write_output(OutputStream stream, std::string_view text) {
  if (write_whole_output(stream, text)) return true;
  t_output_error = ::GetLastError();
  return false;
}

std::string last_output_error() { return system_message(t_output_error); }

std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text, std::span<NativeChar> out) {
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

std::vector<NativeString> configuration_file_places(std::string_view program, std::string_view file_name) {
  const std::wstring wide_file(file_name.begin(), file_name.end());  // ASCII
  std::vector<NativeString> places;
  if (const NativeString beside = executable_folder(); !beside.empty()) places.push_back(beside + wide_file);
  std::wstring app_data(MAX_PATH, L'\0');
  DWORD length = ::GetEnvironmentVariableW(L"APPDATA", app_data.data(), static_cast<DWORD>(app_data.size()));
  if (length >= app_data.size()) {  // too small: the length with its terminator
    app_data.resize(length);
    length = ::GetEnvironmentVariableW(L"APPDATA", app_data.data(), static_cast<DWORD>(app_data.size()));
  }
  if (length > 0 && length < app_data.size()) {
    app_data.resize(length);
    places.push_back(app_data + L'\\' + std::wstring(program.begin(), program.end()) + L'\\' + wide_file);
  }
  return places;
}

bool is_regular_file(const NativeString& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::size_t read_profile_string(const NativeString& file, std::string_view section, std::string_view key,
                                std::span<char> out) {
  if (out.empty()) return 0;
  out[0] = '\0';
  if (out.size() > INT_MAX) out = out.first(INT_MAX);
  // The 8-bit profile call takes no wide file name, so the wide one reads
  // the value and it is turned back into ANSI text.
  const std::wstring wide_section = ansi_to_wide(section);
  const std::wstring wide_key = ansi_to_wide(key);
  std::wstring value(out.size(), L'\0');
  const DWORD units = ::GetPrivateProfileStringW(wide_section.c_str(), wide_key.c_str(), L"", value.data(),
                                                 static_cast<DWORD>(value.size()), file.c_str());
  if (units == 0) return 0;
  const int value_length = static_cast<int>(std::min<std::size_t>(units, value.size() - 1));
  const int bytes = ::WideCharToMultiByte(CP_ACP, 0, value.data(), value_length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return 0;
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, value.data(), value_length, ansi.data(), bytes, nullptr, nullptr);
  const std::size_t length = std::min(ansi.size(), out.size() - 1);
  std::copy_n(ansi.begin(), length, out.begin());
  out[length] = '\0';
  return length;
}

}  // namespace firmname::platform
