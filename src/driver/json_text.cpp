/*
 * Builds JSON by appending to the caller's string, with no tree of values behind it. A path is
 * first written as readable text, and only when that text had to replace a byte does a second
 * field give the whole path in hex. Whether a comma is due is told from the length so far, so each
 * object needs a string of its own.
 */
#include "driver/json_text.h"

#include <cstdint>
#include <span>

#include "platform/utf8.h"

namespace firmname {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

}  // namespace

bool append_json_string(std::string& out, std::string_view text) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  bool whole = true;
  out += '"';
  for (std::size_t i = 0; i < bytes.size();) {
    const platform::Utf8Sequence sequence = platform::decode_utf8_at(bytes, i);
    if (!sequence.valid) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      whole = false;
    } else if (sequence.code == '"' || sequence.code == '\\') {
      out += '\\';
      out += static_cast<char>(sequence.code);
    } else if (sequence.code < 0x20) {
      out += "\\u00";
      out += kHexDigits[sequence.code >> 4];
      out += kHexDigits[sequence.code & 0xF];
    } else {
      out.append(text.substr(i, sequence.length));
    }
    // An invalid sequence must have a length too, or the loop would stand still.
    i += sequence.length;
  }
  out += '"';
  return whole;
}

void append_json_hex(std::string& out, std::string_view bytes) {
  out += '"';
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
  out += '"';
}

void append_json_key(std::string& out, std::string_view key) {
  out += out.size() == 1 ? "\"" : ",\"";
  out += key;
  out += "\":";
}

void append_json_path_field(std::string& out, std::string_view key, std::string_view path) {
  append_json_key(out, key);
  if (append_json_string(out, path)) return;
  append_json_key(out, std::string(key) + "_bytes");
  append_json_hex(out, path);
}

}  // namespace firmname
