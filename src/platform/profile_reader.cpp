/*
 * Finds one value in an INI file given as bytes. The whole file is decoded to UTF-16 units first,
 * and the section and key asked for are brought to the same form, so that trimming and comparing
 * have one kind of text to deal with. A single pass over the lines then looks for the section and,
 * inside it, the key. The lines, names and values are views into the decoded text, and only the
 * value found is turned into Windows-1252, straight into the caller's buffer.
 */
#include "platform/profile_reader.h"

#include <array>
#include <string>

#include "platform/utf8.h"
#include "platform/windows1252.h"

namespace firmname::platform {

namespace {

using Units = std::u16string;
using UnitView = std::u16string_view;

constexpr char16_t kReplacement = 0xFFFD;

void append_code_point(Units& units, char32_t code) {
  if (code >= 0x10000) {
    // A surrogate pair, ten bits in each half: U+1F600 leaves 0xF600, which gives 0xD83D and
    // 0xDE00.
    units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
  } else {
    units.push_back(static_cast<char16_t>(code));
  }
}

// UTF-8 as UTF-16; a byte that does not start a valid sequence stands for
// one replacement character.
Units decode_utf8(std::span<const std::uint8_t> bytes) {
  Units units;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Sequence sequence = decode_utf8_at(bytes, i);
    append_code_point(units, sequence.valid ? sequence.code : kReplacement);
    // An invalid byte has length 1, so the loop moves on and the next byte gets its own try: C3 41
    // gives U+FFFD and "A".
    i += sequence.length;
  }
  return units;
}

Units decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
  Units units;
  // An odd byte at the end is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = bytes[i + (big_endian ? 0 : 1)];
    const auto second = bytes[i + (big_endian ? 1 : 0)];
    units.push_back(static_cast<char16_t>(first << 8 | second));
  }
  return units;
}

Units decode_windows1252(std::span<const std::uint8_t> bytes) {
  Units units;
  units.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) units.push_back(windows1252_to_unicode(byte));
  return units;
}

Units decode_file(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    // The mark is cut off, or a "[name]" on the first line would not start with "[".
    return decode_utf8(bytes.subspan(3));
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16(bytes.subspan(2), false);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16(bytes.subspan(2), true);
  return decode_windows1252(bytes);
}

// Base letters for the letters with diacritics that Windows-1252 lacks, as
// the best-fit conversion gives them; "?" where there is none. Letters the
// code page holds (Š, Œ, Ÿ, Ž, ...) never reach this table.
struct BestFitRange {
  // letters[k] stands for the unit first + k, so a gap inside a range needs its "?": U+0142 is
  // 0x42 past 0x0100 and gives "l".
  char16_t first;
  std::string_view letters;
};
constexpr std::array<BestFitRange, 11> kBestFit = {{
    {0x0100,
     "AaAaAaCcCcCcCcDd"
     "DdEeEeEeEeEeGgGg"
     "GgGgHhHhIiIiIiIi"
     "Ii??JjKk?LlLlLlL"
     "lLlNnNnNn???OoOo"
     "Oo??RrRrRrSsSsSs"
     "??TtTtTtUuUuUuUu"
     "UuUuWwYy?ZzZz???"},
    {0x0180, "b"},
    {0x0197, "I"},
    {0x019A, "l"},
    {0x019F, "OOo"},
    {0x01AB, "t"},
    {0x01AE, "TUu"},
    {0x01B6, "z"},
    {0x01CD, "AaIiOoUuUuUuUuUu"},
    {0x01DE, "Aa"},
    {0x01E4, "GgGgKkOoOo"},
}};

char to_windows1252(char16_t unit) {
  if (const auto exact = unicode_to_windows1252(unit)) return static_cast<char>(*exact);
  for (const BestFitRange& range : kBestFit) {
    if (unit >= range.first && unit - range.first < static_cast<int>(range.letters.size())) {
      return range.letters[unit - range.first];
    }
  }
  return '?';
}

bool is_blank(char16_t unit) {
  return unit == '\t' || unit == '\n' || unit == '\v' || unit == '\f' || unit == '\r' || unit == ' ' || unit == 0x1A;
}

UnitView trim(UnitView text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Without a 0, find gives npos and substr keeps the whole text.
UnitView up_to_nul(UnitView text) { return text.substr(0, text.find(char16_t{0})); }

char16_t fold_ascii(char16_t unit) { return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit; }

bool same_name(UnitView a, UnitView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (fold_ascii(a[k]) != fold_ascii(b[k])) return false;
  }
  return true;
}

// A name as the file holds it: trimmed, and ended by a 0.
UnitView name_in_file(UnitView text) { return up_to_nul(trim(text)); }

Units requested_name(std::string_view text) {
  const Units units = decode_windows1252({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  // A copy, since the view points into units, which ends here.
  return Units(up_to_nul(trim(units)));
}

std::size_t write_value(UnitView value, std::span<char> out) {
  // The quotes go before the cut, so they take no room: "abcd" in quotes gives abc in four bytes.
  // A lone quote stays.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  // out must not be empty here, or size() - 1 would wrap.
  value = value.substr(0, out.size() - 1);
  for (std::size_t k = 0; k < value.size(); ++k) out[k] = to_windows1252(value[k]);
  out[value.size()] = 0;
  return value.size();
}

}  // namespace

std::size_t find_profile_string(std::span<const std::uint8_t> file, std::string_view section, std::string_view key,
                                std::span<char> out) {
  if (out.empty()) return 0;
  out[0] = 0;
  const Units wanted_section = requested_name(section);
  const Units wanted_key = requested_name(key);
  const Units text = decode_file(file);
  const UnitView all(text);

  // Lines before any section header belong to a section with an empty name.
  bool in_section = wanted_section.empty();
  std::size_t start = 0;
  // The last line sets start to size() + 1, which ends the loop.
  while (start <= all.size()) {
    std::size_t end = all.find_first_of(u"\r\n", start);
    if (end == UnitView::npos) end = all.size();
    const UnitView line = trim(all.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;

    const std::size_t close = line.rfind(']');
    // The "[" is at 0, so close is at least 1. "[a]b]" names "a]b"; a line without "]" is taken as
    // a key.
    if (line.front() == '[' && close != UnitView::npos) {
      // When the empty section is asked for, the first header ends the search, even "[]".
      if (in_section) return 0;  // Only the first section of the name counts.
      in_section = same_name(name_in_file(line.substr(1, close - 1)), wanted_section);
      continue;
    }
    if (!in_section) continue;
    const std::size_t equals = line.find('=');
    if (!same_name(name_in_file(line.substr(0, equals)), wanted_key)) continue;
    if (equals == UnitView::npos) return 0;  // A key without a value reads as empty.
    return write_value(name_in_file(line.substr(equals + 1)), out);
  }
  return 0;
}

}  // namespace firmname::platform
