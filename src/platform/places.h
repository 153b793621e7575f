// Where the program and its configuration are, and reading the INI file
// that holds the model table.
#pragma once

#include <cstddef>
#include <span>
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

// Reads the value of `key` in `section` of the INI file `file`, as the
// 8-bit profile call does: at most out.size() - 1 bytes in the ANSI code page
// and a terminator. Returns the length; 0 (and "") when the file, section or key is missing.
std::size_t read_profile_string(const NativeString& file, std::string_view section, std::string_view key,
                                std::span<char> out);

}  // namespace firmname::platform
