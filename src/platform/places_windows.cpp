// Places on Windows: the executable by its module, %APPDATA%, and the
// system's own INI reader.
#include "platform/places.h"

#include <algorithm>
#include <climits>
#include <string>

#include "platform/windows_files.h"  // and <windows.h>

namespace firmname::platform {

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

bool can_read_regular_file(const NativeString& path) {
  const FileHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  return file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK &&
         ::GetFileInformationByHandle(file.get(), &information) &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool written_by_this_user_alone(const NativeString&) { return true; }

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
