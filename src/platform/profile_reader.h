// Reading an INI file's bytes the way the Windows 8-bit profile call reads
// them. Internal to the POSIX platform layer, which reads the file and hands
// its bytes here, in parts of any size: a line at a time is decoded, never
// the whole file, and what is kept is the keys of one section.
//
// The file is UTF-8 or UTF-16 (LE or BE) when it starts with that byte-order
// mark, otherwise Windows-1252. Lines end at CR or LF; a line is trimmed of
// TAB, LF, VT, FF, CR, space and 0x1A at both ends. "[name]" (up to the last
// "]") opens a section; any other line is a key, up to its first "=", and a
// value after it, both trimmed; a key without "=" has an empty value. There
// are no comments. Names match without regard to the case of ASCII letters;
// only the first section of the name is searched, and there the first key of
// the name counts. A 0 ends a name or a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/places.h"

namespace firmname::platform {

enum class ProfileEncoding { not_yet_known, windows1252, utf8, utf16_le, utf16_be };

// A reading of one section, fed the file from its start in parts: the
// section's keys of at most `longest_key` characters, each with its value
// as find_profile_string writes it into a field of `value_field` bytes.
struct ProfileSectionReading {
  std::u16string wanted_section;  // as requested_name gives it
  std::size_t longest_key = 0;
  std::size_t value_field = 0;
  ProfileEncoding encoding = ProfileEncoding::not_yet_known;
  std::string pending;         // the bytes of the line not yet ended (the first ones, until the encoding is known)
  std::size_t searched = 0;    // of `pending`, searched for a line end already
  bool in_section = false;     // the lines read belong to the section
  bool line_gone = false;      // the line not yet ended does not matter, and is not kept
  bool section_ended = false;  // the rest of the file does not matter
  std::unordered_map<std::string, std::string> values;  // key -> value, the first of each key
};

// `section` is Windows-1252 text, trimmed like the file's names before it is
// compared.
ProfileSectionReading start_profile_section(std::string_view section, std::size_t longest_key, std::size_t value_field);
// The next bytes of the file.
void feed_profile_section(ProfileSectionReading& reading, std::span<const std::uint8_t> part);
// Once the file has ended (or the section has): its keys, in order.
ProfileSection finish_profile_section(ProfileSectionReading& reading);

// A requested key as the entries hold keys: Windows-1252 text, trimmed, up
// to a 0, ASCII letters in lower case.
std::string profile_key(std::string_view key);

// `section` and `key` are Windows-1252 text, trimmed like the file's names
// before they are compared. The value loses one pair of matching quotes
// (' or ") around it, is cut to out.size() - 1 characters and is written in
// Windows-1252 with its terminator: a character the code page lacks becomes
// its base letter where it has one (U+0100 gives "A"), otherwise "?".
// Returns the length written; 0, and "", for a missing section or key.
std::size_t find_profile_string(std::span<const std::uint8_t> file, std::string_view section, std::string_view key,
                                std::span<char> out);

}  // namespace firmname::platform
