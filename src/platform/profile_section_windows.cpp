// A section of an INI file read once on Windows: the system lists its keys,
// and each value is read as read_profile_string reads it, so that the values
// are the system's own.
#include <algorithm>
#include <climits>
#include <string>
#include <string_view>

#include "platform/places.h"
#include "platform/windows_files.h"  // and <windows.h>

namespace firmname::platform {

namespace {

std::string ansi_of(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int length = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, ansi.data(), bytes, nullptr, nullptr);
  return ansi;
}

bool is_blank(wchar_t unit) {
  return unit == L'\t' || unit == L'\n' || unit == L'\v' || unit == L'\f' || unit == L'\r' || unit == L' ' ||
         unit == 0x1A;
}

// A requested or listed key as the system compares it: without the blanks
// it trims, up to a 0, ASCII letters in any case.
std::wstring entry_key(std::wstring_view key) {
  key = key.substr(0, key.find(L'\0'));
  while (!key.empty() && is_blank(key.front())) key.remove_prefix(1);
  while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
  std::wstring folded(key);
  for (wchar_t& unit : folded) {
    if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit + (L'a' - L'A'));
  }
  return folded;
}

// The names of the section's keys, each ended by a 0. The system tells only
// that they did not fit (by returning two units short of the buffer), so the
// buffer grows until they do.
std::wstring listed_keys(const NativeString& file, const std::wstring& section) {
  std::wstring keys(4096, L'\0');
  for (;;) {
    const DWORD units = ::GetPrivateProfileStringW(section.c_str(), nullptr, L"", keys.data(),
                                                   static_cast<DWORD>(keys.size()), file.c_str());
    if (units + 2 < keys.size()) {
      keys.resize(units);
      return keys;
    }
    if (keys.size() > INT_MAX / 2) return {};
    keys.resize(keys.size() * 2);
  }
}

}  // namespace

ProfileSection read_profile_section(const NativeString& file, std::string_view section, std::size_t longest_key,
                                    std::size_t value_field) {
  ProfileSection read;
  read.file = file;
  read.section = section;
  if (value_field == 0) return read;
  struct Listed {
    std::wstring key;
    std::string ansi;  // the name as a request gives it
  };
  std::vector<Listed> listed;
  const std::wstring names = listed_keys(file, ansi_to_wide(section));
  for (std::size_t start = 0; start < names.size();) {
    const std::wstring_view name = std::wstring_view(names).substr(start, names.find(L'\0', start) - start);
    start += name.size() + 1;
    if (name.size() > longest_key) continue;
    // A name outside the ANSI code page is never requested.
    std::string ansi = ansi_of(name);
    if (ansi_to_wide(ansi) != name) continue;
    listed.push_back({entry_key(name), std::move(ansi)});
  }
  // Names that differ in case only name the first such key of the file,
  // whichever of them is asked for.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
  listed.erase(
      std::unique(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key == b.key; }),
      listed.end());
  std::string value(value_field, '\0');
  read.entries.reserve(listed.size());
  for (Listed& name : listed) {
    const std::size_t length = read_profile_string(file, section, name.ansi, value);
    read.entries.push_back({std::move(name.key), value.substr(0, length)});
  }
  return read;
}

std::size_t find_profile_value(const ProfileSection& read, std::string_view key, std::span<char> out) {
  if (out.empty()) return 0;
  out[0] = '\0';
  const std::wstring wanted = entry_key(ansi_to_wide(key));
  // The system finds a key that starts with ";" but does not list it.
  if (!wanted.empty() && wanted.front() == L';') return read_profile_string(read.file, read.section, key, out);
  const auto entry = std::lower_bound(read.entries.begin(), read.entries.end(), wanted,
                                      [](const ProfileEntry& entry, const std::wstring& k) { return entry.key < k; });
  if (entry == read.entries.end() || entry->key != wanted) return 0;
  const std::size_t length = std::min(entry->value.size(), out.size() - 1);
  std::copy_n(entry->value.begin(), length, out.begin());
  out[length] = '\0';
  return length;
}

}  // namespace firmname::platform
