// Output on Windows: to a console as UTF-16 through the wide console call, so
// that every name shows as it is; redirected, the UTF-8 bytes as they are.
#include "platform/output.h"

#include <climits>
#include <string>

#include "platform/windows_files.h"

namespace firmname::platform {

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
  // Straight to the system, not through the table of calls: a test's fault
  // at the Nth write counts the writes of files alone.
  return write_in_chunks(std::span<const char>(text), std::size_t{1} << 30,
                         [handle](const char* data, DWORD size, DWORD* put) {
                           return ::WriteFile(handle, data, size, put, nullptr) != 0;
                         });
}

}  // namespace

bool write_output(OutputStream stream, std::string_view text) {
  if (write_whole_output(stream, text)) return true;
  t_output_error = ::GetLastError();
  return false;
}

std::string last_output_error() { return system_message(t_output_error); }

std::optional<AppendingFile> open_for_appending(const NativeString& path, std::string& error) {
  // Straight to the system, as the output is: the faults of a test count
  // the calls of the moves alone.
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = system_message(::GetLastError());
    return std::nullopt;
  }
  return AppendingFile{reinterpret_cast<std::intptr_t>(file)};
}

bool append_and_flush(AppendingFile file, std::string_view text, std::string& error) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
  const bool written = write_in_chunks(std::span<const char>(text), std::size_t{1} << 30,
                                       [handle](const char* data, DWORD size, DWORD* put) {
                                         return ::WriteFile(handle, data, size, put, nullptr) != 0;
                                       }) &&
                       ::FlushFileBuffers(handle) != 0;
  if (!written) error = system_message(::GetLastError());
  return written;
}

}  // namespace firmname::platform
