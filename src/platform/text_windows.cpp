// Text on Windows: names are UTF-16 already; content text is read in the
// system's ANSI code page.
#include "platform/text.h"

#include <algorithm>
#include <climits>

#include "platform/windows_calls.h"  // and <windows.h>

namespace firmname::platform {

std::size_t wide_length(NativeView text) { return text.size(); }

std::string native_to_utf8(NativeView text) {
  std::string utf8;
  utf8.reserve(text.size());
  // Writes the lead byte with the code's top bits, then six bits a byte, highest first: U+20AC
  // with two continuation bytes gives E2 82 AC.
  const auto put = [&utf8](char32_t code, int continuation_bytes, unsigned lead) {
    utf8.push_back(static_cast<char>(lead | (code >> (6 * continuation_bytes))));
    for (int k = continuation_bytes - 1; k >= 0; --k)
      utf8.push_back(static_cast<char>(0x80 | ((code >> (6 * k)) & 0x3F)));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    const bool high = code >= 0xD800 && code <= 0xDBFF;
    // Only a high half with a low half right behind it is joined, and ++i then skips that low
    // half: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (code < 0x80) {
      put(code, 0, 0);
    } else if (code < 0x800) {
      put(code, 1, 0xC0);
    } else if (code < 0x10000) {
      put(code, 2, 0xE0);  // an unpaired surrogate too
    } else {
      put(code, 3, 0xF0);
    }
  }
  return utf8;
}

std::optional<NativeString> utf8_to_native(std::string_view utf8) {
  NativeString text;
  text.reserve(utf8.size());
  // Through unsigned char, since a plain char may be signed and a byte from 0x80 up would turn
  // negative in the range checks.
  const auto byte_at = [&utf8](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned lead = byte_at(i);
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code that needs this many bytes. E0 80 AF decodes to 0x2F, below 0x800, and is
    // refused, so a character has no second, longer spelling.
    char32_t min = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
      min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
      min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
      min = 0x10000;
    } else {
      return std::nullopt;
    }
    // Must come before the loop below, which reads up to length - 1 bytes past the lead without a
    // check of its own.
    if (utf8.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte_at(i + k) & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (byte_at(i + k) & 0x3F);
    }
    // Surrogates are let through one by one: native_to_utf8 writes an
    // unpaired one so, and a name may hold it.
    if (code == 0 || code < min || code > 0x10FFFF) return std::nullopt;
    if (code >= 0x10000) {
      text.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      text.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      text.push_back(static_cast<wchar_t>(code));
    }
    i += length;
  }
  return text;
}

std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text, std::span<NativeChar> out) {
  // MultiByteToWideChar fails on a length of 0, which would look like text that does not fit.
  if (text.empty()) return 0;
  if (text.size() > INT_MAX) return std::nullopt;
  const int room = static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX));
  // With a room of 0 the call writes nothing and returns the size it needs, which would pass for
  // units written.
  if (room == 0) return std::nullopt;
  // Given an explicit length, the call adds no terminator, so the count returned is the text's
  // alone.
  const int written = ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(text.data()),
                                            static_cast<int>(text.size()), out.data(), room);
  if (written <= 0) return std::nullopt;  // Does not fit.
  return static_cast<std::size_t>(written);
}

}  // namespace firmname::platform
