/*
 * Shows a name in one of three forms: unchanged, in single quotes, or in $'...'. The whole name is
 * scanned first, since one control character or invalid byte puts all of it in $'...'; only a name
 * free of these is checked for outer spaces. The message form builds on that result and adds plain
 * quotes when nothing was changed.
 */
#include "driver/quoted_name.h"

#include <array>
#include <cstdint>
#include <span>

#include "platform/utf8.h"

namespace firmname {

namespace {

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

// The control characters with a letter of their own in $'...', by code.
constexpr std::array<char, 0x0E> kLetterEscapes = {0, 0, 0, 0, 0, 0, 0, 'a', 'b', 't', 'n', 'v', 'f', 'r'};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether the name holds a control character or a byte that is not UTF-8.
bool needs_escapes(std::string_view name) {
  const auto bytes = bytes_of(name);
  // An empty name never enters the loop, so it needs no escapes.
  for (std::size_t i = 0; i < bytes.size();) {
    const platform::Utf8Sequence sequence = platform::decode_utf8_at(bytes, i);
    if (!sequence.valid || is_control(sequence.code)) return true;
    i += sequence.length;
  }
  return false;
}

void append_octal(std::string& out, std::uint8_t byte) {
  out += '\\';
  // A byte shifted by 6 is at most 3, so the top digit needs no mask: 0x9B gives 2, 3, 3.
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

std::string with_escapes(std::string_view name) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  const auto bytes = bytes_of(name);
  std::string out = "$'";
  for (std::size_t i = 0; i < bytes.size();) {
    const platform::Utf8Sequence sequence = platform::decode_utf8_at(bytes, i);
    // Writes one byte, so it counts on an invalid sequence having length 1.
    if (!sequence.valid) {
      out += "\\x";
      out += kHexDigits[bytes[i] >> 4];
      out += kHexDigits[bytes[i] & 0xF];
    } else if (sequence.code < kLetterEscapes.size() && kLetterEscapes[sequence.code] != 0) {
      out += '\\';
      out += kLetterEscapes[sequence.code];
    } else if (is_control(sequence.code)) {
      // Always three digits, so that a digit following in the name is not read as part of the
      // escape.
      for (std::size_t k = 0; k < sequence.length; ++k) append_octal(out, bytes[i + k]);
    } else if (sequence.code == '\\' || sequence.code == '\'') {
      out += '\\';
      out += static_cast<char>(sequence.code);
    } else {
      out.append(name.substr(i, sequence.length));
    }
    i += sequence.length;
  }
  out += '\'';
  return out;
}

std::string in_single_quotes(std::string_view name) {
  std::string out = "'";
  for (const char c : name) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

std::string quoted_name(std::string_view name) {
  if (needs_escapes(name)) return with_escapes(name);
  // The empty test must come first: front() and back() need a character.
  if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) return in_single_quotes(name);
  return std::string(name);
}

std::string quoted_in_message(std::string_view name) {
  std::string shown = quoted_name(name);
  // Quoting always lengthens a name, so equal text means it came back unquoted.
  if (shown != name) return shown;
  shown.insert(shown.begin(), '\'');
  shown.push_back('\'');
  return shown;
}

}  // namespace firmname
