// Where the program and its configuration are, and reading the INI file
// that holds the model table: one value, or once the keys of a section that
// many lookups then share.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace firmname::platform {

// The folder that holds the running executable, with its trailing
// separator; empty if it cannot be found.
NativeString executable_folder();

// Where the configuration file `file_name` of `program` (both ASCII) may
// be, in the order they are looked at: beside the executable; then the
// user's configuration folder (POSIX: $XDG_CONFIG_HOME/program/, by default
// ~/.config/program/; Windows: %APPDATA%\program\); then on POSIX the
// system's, /etc/program/. A place whose folder cannot be told (no HOME,
// say) is left out.
std::vector<NativeString> configuration_file_places(std::string_view program, std::string_view file_name);

// Whether `path` names a regular file (through links): no folder, device
// or the like.
bool is_regular_file(const NativeString& path);

// Whether `path` names a regular file that this run may open for reading,
// asked without reading it.
bool can_read_regular_file(const NativeString& path);

// Whether nobody but the user this run runs as can have written the file
// at `path`: on POSIX it is that user's, and neither its group nor others
// may write it. Windows says yes: who may write a file is its access list's
// to say, which is not read here.
bool written_by_this_user_alone(const NativeString& path);

// Reads the value of `key` in `section` of the INI file `file`, as the
// 8-bit profile call does: at most out.size() - 1 bytes in the ANSI code page
// and a terminator. Returns the length; 0 (and "") when the file, section or key is missing.
std::size_t read_profile_string(const NativeString& file, std::string_view section, std::string_view key,
                                std::span<char> out);

// One key of a section, as a lookup matches it: its characters in the ANSI
// code page with ASCII letters in lower case (native units on Windows, where
// the code page may take two bytes for one), and its value as
// read_profile_string gives it.
struct ProfileEntry {
  NativeString key;
  std::string value;
};

// The keys of a section that short requests can name, read from the file
// once for any number of lookups.
struct ProfileSection {
  std::vector<ProfileEntry> entries;  // by key, one for each
  // Where it was read from: a key that the system does not list (Windows)
  // is asked for there.
  NativeString file;
  std::string section;
};

// Reads `section` of the INI file `file` once, holding only the keys that a
// request of at most `longest_key` bytes can name, each with the value that
// read_profile_string gives for it into a field of `value_field` bytes. On
// POSIX the file is read in parts, only up to the section's end. Empty when
// the file or the section is missing or cannot be read.
ProfileSection read_profile_section(const NativeString& file, std::string_view section, std::size_t longest_key,
                                    std::size_t value_field);

// What read_profile_string(file, section, key, out) gives, taken from a
// section read with a `longest_key` of at least key.size() and a
// `value_field` of out.size().
std::size_t find_profile_value(const ProfileSection& read, std::string_view key, std::span<char> out);

// About the bytes `read` holds, for the run's memory budget.
inline std::size_t profile_section_bytes(const ProfileSection& read) {
  std::size_t bytes = sizeof read + read.entries.capacity() * sizeof(ProfileEntry);
  for (const ProfileEntry& entry : read.entries)
    bytes += entry.key.capacity() * sizeof(NativeChar) + entry.value.capacity();
  return bytes;
}

}  // namespace firmname::platform
