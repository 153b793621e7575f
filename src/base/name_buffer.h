// NameBuffer: the fixed-size text a new name (and every stem) is built in.
//
// It holds at most 259 UTF-16 units, as a Windows path buffer of 260 does,
// measured the same way on every platform so that a name fits everywhere or
// nowhere. A name that does not fit whole is never cut: the appends fail and
// the caller gives up on the name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/text.h"

namespace firmname {

using platform::NativeChar;
using platform::NativeView;

struct NameBuffer {
  static constexpr std::size_t kWideUnits = 260;  // 259 and a terminator
  static constexpr std::size_t kMaxWideLength = kWideUnits - 1;

  std::array<NativeChar, kMaxWideLength * platform::kMaxNativeUnitsPerWideUnit + 1> units{};
  std::size_t length = 0;       // native units, without the terminator
  std::size_t wide_length = 0;  // the same text in UTF-16 units
};

inline bool is_empty(const NameBuffer& name) { return name.length == 0; }
inline NativeView text_of(const NameBuffer& name) { return {name.units.data(), name.length}; }
// The terminated text, for the platform calls.
inline const NativeChar* c_str(const NameBuffer& name) { return name.units.data(); }

void clear(NameBuffer& name);

// Each append adds the whole text and returns true, or, if the result would
// not fit, leaves the buffer as it was and returns false.
bool append(NameBuffer& name, NativeView text);
bool append(NameBuffer& name, const NameBuffer& text);
bool append_ascii(NameBuffer& name, std::string_view text);
// 8-bit content text, converted from the ANSI code page.
bool append_ansi(NameBuffer& name, std::span<const std::uint8_t> text);

// True when the text can stand as a bare file name in the current folder:
// no path separator or drive colon, and none of the characters Windows
// refuses in file names (controls U+0001 to U+001F and < > " | ? *).
bool is_bare_file_name(NativeView text);

// True when `text` ends with the ASCII `suffix`, ASCII letters compared
// without case (the same on every platform, whatever the file system does).
bool ends_with_ascii_folded(NativeView text, std::string_view suffix);

}  // namespace firmname
