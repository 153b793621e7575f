// Windows-1252, the ANSI code page used where the system has none.
// Internal to the POSIX platform layer.
#pragma once

#include <cstdint>
#include <optional>

namespace firmname::platform {

// 0x80 to 0x9F as Windows maps them; every other byte is its own code.
// The five bytes the code page leaves undefined map to the C1 controls.
inline constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char16_t windows1252_to_unicode(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : byte;
}

// The byte for a UTF-16 unit, if the code page holds it exactly.
inline std::optional<std::uint8_t> unicode_to_windows1252(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<std::uint8_t>(unit);
  for (std::uint8_t k = 0; k < 32; ++k) {
    if (kWindows1252High[k] == unit) return static_cast<std::uint8_t>(0x80 + k);
  }
  return std::nullopt;
}

}  // namespace firmname::platform
