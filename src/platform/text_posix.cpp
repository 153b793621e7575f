// Text on POSIX: names are bytes, UTF-8 by convention; content text is read
// as Windows-1252, mapped as Windows maps it.
#include "platform/text.h"

#include "platform/utf8.h"
#include "platform/windows1252.h"

namespace firmname::platform {

std::size_t wide_length(NativeView text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = decode_utf8_at(bytes, i);
    // A code past U+FFFF takes a surrogate pair in UTF-16: the bytes F0 9F 98 80 (U+1F600) count
    // two units, a byte that is not valid counts one.
    units += sequence.valid && sequence.code >= 0x10000 ? 2 : 1;
    // The length is 1 even for an invalid byte, so the loop moves on and tries again at the next
    // one.
    i += sequence.length;
  }
  return units;
}

std::string native_to_utf8(NativeView text) { return std::string(text); }

std::optional<NativeString> utf8_to_native(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  return NativeString(utf8);
}

std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text, std::span<NativeChar> out) {
  std::size_t written = 0;
  for (const std::uint8_t byte : text) {
    const char32_t code = windows1252_to_unicode(byte);
    char encoded[3];
    std::size_t length;
    if (code < 0x80) {
      encoded[0] = static_cast<char>(code);
      length = 1;
    } else if (code < 0x800) {
      encoded[0] = static_cast<char>(0xC0 | (code >> 6));
      encoded[1] = static_cast<char>(0x80 | (code & 0x3F));
      length = 2;
    } else {
      // The euro sign, 0x80 in Windows-1252, is U+20AC and becomes E2 82 AC.
      encoded[0] = static_cast<char>(0xE0 | (code >> 12));
      encoded[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | (code & 0x3F));
      length = 3;
    }
    // Room is checked for the whole character, so none is cut in two; written never passes
    // out.size(), so the subtraction cannot wrap. On failure the earlier characters stay in the
    // buffer.
    if (out.size() - written < length) return std::nullopt;
    for (std::size_t k = 0; k < length; ++k) out[written++] = encoded[k];
  }
  return written;
}

}  // namespace firmname::platform
