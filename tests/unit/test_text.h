// Small helpers for tests that build contents and native texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/content.h"
#include "recognition/name_buffer.h"

namespace firmname::testing {

// ASCII (or, on POSIX, UTF-8) text as native text.
inline platform::NativeString native(std::string_view text) {
  return platform::NativeString(text.begin(), text.end());
}

// UTF-8 text as native text: unchanged where native text is UTF-8, decoded
// to UTF-16 where it is wide (characters of the BMP only).
inline platform::NativeString native_from_utf8(std::string_view text) {
  if constexpr (sizeof(platform::NativeChar) == 1) {
    return native(text);
  } else {
    platform::NativeString out;
    for (std::size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      unsigned code = length == 1 ? lead : lead & (0x3F >> (length - 1));
      for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      }
      out.push_back(static_cast<platform::NativeChar>(code));
      i += length;
    }
    return out;
  }
}

inline std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline Content content_of(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

inline platform::NativeString text(const NameBuffer& name) { return platform::NativeString(text_of(name)); }

}  // namespace firmname::testing
