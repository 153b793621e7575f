// JSON text for the report: strings escaped, bytes that are not UTF-8 kept
// apart in hex so that no path is lost.
#pragma once

#include <string>
#include <string_view>

namespace firmname {

// Appends `text` as a JSON string. A byte that starts no valid UTF-8
// sequence becomes U+FFFD; returns false then, as the string lost it.
bool append_json_string(std::string& out, std::string_view text);

// Appends the bytes as a JSON string of lowercase hex digits.
void append_json_hex(std::string& out, std::string_view bytes);

// Appends `"key":` to the object `out` holds so far (its "{" at least),
// with a comma after a field before it.
void append_json_key(std::string& out, std::string_view key);

// Appends the field `key` with the UTF-8 path, and beside it `<key>_bytes`
// in hex when the path is not valid UTF-8, so that no name is lost.
void append_json_path_field(std::string& out, std::string_view key, std::string_view path);

}  // namespace firmname
