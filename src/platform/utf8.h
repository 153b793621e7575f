// UTF-8 decoding, one sequence at a time: for the POSIX platform layer,
// where names are UTF-8, and for checking text before it goes into JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace firmname::platform {

struct Utf8Sequence {
  char32_t code = 0;
  std::size_t length = 1;  // bytes taken; 1 for a byte that starts no valid sequence
  bool valid = false;
};

// The sequence that starts at bytes[i] (i < bytes.size()). Overlong forms,
// surrogates and codes past U+10FFFF are not valid.
inline Utf8Sequence decode_utf8_at(std::span<const std::uint8_t> bytes, std::size_t i) {
  const std::uint8_t lead = bytes[i];
  std::size_t length = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    return {lead, 1, true};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return {};
  }
  if (bytes.size() - i < length) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((bytes[i + k] & 0xC0) != 0x80) return {};
    code = (code << 6) | (bytes[i + k] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length, true};
}

}  // namespace firmname::platform
