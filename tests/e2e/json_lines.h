// Reads the tool's JSON Lines back: each line one flat object of strings,
// numbers and nulls, as the tool writes them. Strict enough that a line the
// tool gets wrong does not parse.
#pragma once

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace firmname::e2e {

// Field name -> value; a string's text, a number's digits, or nothing for null.
using JsonObject = std::map<std::string, std::optional<std::string>>;

// The objects of every line, or nothing if a line is not such an object.
inline std::optional<std::vector<JsonObject>> parse_json_lines(const std::string& text) {
  std::vector<JsonObject> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t i = 0;
    const auto peek = [&] { return i < line.size() ? line[i] : '\0'; };
    const auto string_at = [&]() -> std::optional<std::string> {
      if (peek() != '"') return std::nullopt;
      std::string value;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte < 0x20) return std::nullopt;
        if (line[i] != '\\') {
          value += line[i];
          continue;
        }
        if (++i >= line.size()) return std::nullopt;
        if (line[i] == '"' || line[i] == '\\' || line[i] == '/') {
          value += line[i];
        } else if (line[i] == 'u' && i + 4 < line.size() && line.compare(i + 1, 2, "00") == 0) {
          value += static_cast<char>(std::stoi(line.substr(i + 3, 2), nullptr, 16));
          i += 4;
        } else {
          return std::nullopt;
        }
      }
      if (peek() != '"') return std::nullopt;
      ++i;
      return value;
    };
    JsonObject object;
    if (peek() != '{') return std::nullopt;
    ++i;
    while (peek() != '}') {
      if (!object.empty() && line[i++] != ',') return std::nullopt;
      const auto key = string_at();
      if (!key || peek() != ':' || object.count(*key) != 0) return std::nullopt;
      ++i;
      if (peek() == '"') {
        const auto value = string_at();
        if (!value) return std::nullopt;
        object[*key] = *value;
      } else if (line.compare(i, 4, "null") == 0) {
        object[*key] = std::nullopt;
        i += 4;
      } else {
        std::string digits;
        if (peek() == '-') digits += line[i++];
        while (peek() >= '0' && peek() <= '9') digits += line[i++];
        if (digits.empty() || digits == "-") return std::nullopt;
        object[*key] = digits;
      }
    }
    if (i + 1 != line.size()) return std::nullopt;
    objects.push_back(std::move(object));
  }
  return objects;
}

}  // namespace firmname::e2e
