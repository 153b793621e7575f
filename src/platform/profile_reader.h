// Reading one value from an INI file's bytes the way the Windows 8-bit
// profile call reads it. Internal to the POSIX platform layer, which reads
// the file and hands its bytes here.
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
#include <string_view>

namespace firmname::platform {

// `section` and `key` are Windows-1252 text, trimmed like the file's names
// before they are compared. The value loses one pair of matching quotes
// (' or ") around it, is cut to out.size() - 1 characters and is written in
// Windows-1252 with its terminator: a character the code page lacks becomes
// its base letter where it has one (U+0100 gives "A"), otherwise "?".
// Returns the length written; 0, and "", for a missing section or key.
std::size_t find_profile_string(std::span<const std::uint8_t> file, std::string_view section, std::string_view key,
                                std::span<char> out);

}  // namespace firmname::platform
