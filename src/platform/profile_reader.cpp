#include "platform/profile_reader.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/utf8.h"
#include "platform/windows1252.h"

namespace firmname::platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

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

char16_t fold_ascii(char16_t unit) { return unit >= 'A' && unit <= 'Z' ? unit + ('a' - 'A') : unit; }

bool is_utf16(ProfileEncoding encoding) {
  return encoding == ProfileEncoding::utf16_le || encoding == ProfileEncoding::utf16_be;
}

// A line of the file without its end, in the file's encoding. What shapes a
// line (blanks, "[", "]", "=", 0) is ASCII, and in UTF-8 and Windows-1252 an
// ASCII byte is always a character of its own: those are found by their
// bytes, and only names and values are decoded, as far as they are needed.
// Positions are byte offsets into the line, in steps of two in UTF-16.
struct Line {
  std::span<const std::uint8_t> bytes;
  ProfileEncoding encoding;
  std::size_t step;  // bytes of a unit in the search for ASCII
};

Line line_of(std::span<const std::uint8_t> bytes, ProfileEncoding encoding) {
  return {bytes, encoding, is_utf16(encoding) ? std::size_t{2} : std::size_t{1}};
}

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin == end; }
};

char16_t utf16_at(const Line& line, std::size_t at) {
  const bool big_endian = line.encoding == ProfileEncoding::utf16_be;
  const auto first = line.bytes[at + (big_endian ? 0 : 1)];
  const auto second = line.bytes[at + (big_endian ? 1 : 0)];
  return static_cast<char16_t>(first << 8 | second);
}

constexpr char16_t kNotAscii = 0xFFFF;

// The character at `at` when it is ASCII, else kNotAscii.
char16_t ascii_at(const Line& line, std::size_t at) {
  const char16_t unit = is_utf16(line.encoding) ? utf16_at(line, at) : line.bytes[at];
  return unit < 0x80 ? unit : kNotAscii;
}

Range trim(const Line& line, Range range) {
  while (!range.empty() && is_blank(ascii_at(line, range.begin))) range.begin += line.step;
  while (!range.empty() && is_blank(ascii_at(line, range.end - line.step))) range.end -= line.step;
  return range;
}

// Where `wanted` (ASCII) first lies in `range`, or the range's end.
std::size_t find(const Line& line, Range range, char16_t wanted) {
  for (std::size_t at = range.begin; at < range.end; at += line.step) {
    if (ascii_at(line, at) == wanted) return at;
  }
  return range.end;
}

std::optional<std::size_t> find_last(const Line& line, Range range, char16_t wanted) {
  for (std::size_t at = range.end; at > range.begin;) {
    at -= line.step;
    if (ascii_at(line, at) == wanted) return at;
  }
  return std::nullopt;
}

// A name as the file holds it: trimmed, and ended by a 0.
Range name_in_file(const Line& line, Range range) {
  range = trim(line, range);
  range.end = find(line, range, 0);
  return range;
}

// One character as decoding the whole file gives it: one or two UTF-16
// units, and where the next starts. A UTF-8 sequence is decoded within
// `bytes`.
struct Character {
  std::array<char16_t, 2> units{};
  std::size_t count = 1;
  std::size_t next = 0;
};

Character character_at(const Line& line, std::span<const std::uint8_t> bytes, std::size_t at) {
  switch (line.encoding) {
    case ProfileEncoding::utf16_le:
    case ProfileEncoding::utf16_be:
      return {{utf16_at(line, at)}, 1, at + 2};
    case ProfileEncoding::utf8: {
      // A byte that does not start a valid sequence stands for one
      // replacement character.
      const Utf8Sequence sequence = decode_utf8_at(bytes, at);
      const char32_t code = sequence.valid ? sequence.code : kReplacement;
      if (code < 0x10000) return {{static_cast<char16_t>(code)}, 1, at + sequence.length};
      return {{static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
               static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))},
              2,
              at + sequence.length};
    }
    default:
      return {{windows1252_to_unicode(bytes[at])}, 1, at + 1};
  }
}

// Hands the UTF-16 units of `range` to `take`, as decoding the whole file
// gives them, while it returns true. A range ends at an ASCII character or
// at the line's end, so no UTF-8 sequence reaches past it.
template <typename Take>
void for_each_unit(const Line& line, Range range, Take take) {
  const std::span<const std::uint8_t> bytes = line.bytes.first(range.end);
  for (std::size_t at = range.begin; at < range.end;) {
    const Character character = character_at(line, bytes, at);
    for (std::size_t k = 0; k < character.count; ++k) {
      if (!take(character.units[k])) return;
    }
    at = character.next;
  }
}

bool same_name(const Line& line, Range name, std::u16string_view wanted) {
  std::size_t compared = 0;
  bool same = true;
  for_each_unit(line, name, [&](char16_t unit) {
    same = compared < wanted.size() && fold_ascii(unit) == fold_ascii(wanted[compared]);
    ++compared;
    return same;
  });
  return same && compared == wanted.size();
}

char lower_ascii(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : byte; }

// The key `name` as the entries hold it; nothing when no request of at most
// `longest` Windows-1252 characters can name it (a longer one, or one with a
// character the code page lacks).
std::optional<std::string> key_of(const Line& line, Range name, std::size_t longest) {
  std::string key;
  bool requestable = true;
  for_each_unit(line, name, [&](char16_t unit) {
    const auto byte = unicode_to_windows1252(unit);
    requestable = byte && key.size() < longest;
    if (requestable) key.push_back(lower_ascii(static_cast<char>(*byte)));
    return requestable;
  });
  if (!requestable) return std::nullopt;
  return key;
}

// A value as a field of `field` bytes gets it: without one pair of matching
// quotes around it, cut to field - 1 characters, in Windows-1252.
std::string value_of(const Line& line, Range value, std::size_t field) {
  if (!value.empty() && value.end - line.step > value.begin) {
    const char16_t first = ascii_at(line, value.begin);
    if ((first == '\'' || first == '"') && ascii_at(line, value.end - line.step) == first) {
      value.begin += line.step;
      value.end -= line.step;
    }
  }
  std::string text;
  for_each_unit(line, value, [&](char16_t unit) {
    if (text.size() + 1 >= field) return false;
    text.push_back(to_windows1252(unit));
    return true;
  });
  return text;
}

void take_line(ProfileSectionReading& reading, std::span<const std::uint8_t> bytes) {
  const Line line = line_of(bytes, reading.encoding);
  const Range text = trim(line, {0, bytes.size()});
  if (text.empty()) return;

  const auto close = find_last(line, text, ']');
  if (ascii_at(line, text.begin) == '[' && close) {
    if (reading.in_section) {
      reading.section_ended = true;  // Only the first section of the name counts.
      return;
    }
    reading.in_section = same_name(line, name_in_file(line, {text.begin + line.step, *close}), reading.wanted_section);
    return;
  }
  if (!reading.in_section) return;
  const std::size_t equals = find(line, text, '=');
  std::optional<std::string> key = key_of(line, name_in_file(line, {text.begin, equals}), reading.longest_key);
  if (!key || reading.values.contains(*key)) return;
  // A key without a value reads as empty.
  std::string value = equals == text.end
                          ? std::string()
                          : value_of(line, name_in_file(line, {equals + line.step, text.end}), reading.value_field);
  reading.values.emplace(std::move(*key), std::move(value));
}

// Whether the line that `begun` starts (at its first character that is no
// blank) can be let go before it ends: it is no section header, and lies
// outside the section or names a key longer than any request, which shows
// once its first longest_key + 1 characters hold no "=" and no 0 and the
// last of them is no blank.
bool line_can_go(const ProfileSectionReading& reading, std::span<const std::uint8_t> begun) {
  const Line line = line_of(begun, reading.encoding);
  if (begun.size() < line.step || ascii_at(line, 0) == '[') return false;
  if (!reading.in_section) return true;
  // A UTF-8 sequence is decoded only when the bytes hold the longest.
  const std::size_t whole = line.encoding == ProfileEncoding::utf8 ? 4 : line.step;
  std::size_t characters = 0;
  for (std::size_t at = 0; at + whole <= begun.size();) {
    const Character character = character_at(line, begun, at);
    for (std::size_t k = 0; k < character.count; ++k) {
      const char16_t unit = character.units[k];
      if (unit == '=' || unit == 0) return false;
      if (characters == reading.longest_key) return !is_blank(unit);
      ++characters;
    }
    at = character.next;
  }
  return false;
}

void settle_encoding(ProfileSectionReading& reading) {
  const std::string_view start = reading.pending;
  std::size_t mark = 0;
  if (start.starts_with("\xEF\xBB\xBF")) {
    reading.encoding = ProfileEncoding::utf8;
    mark = 3;
  } else if (start.starts_with("\xFF\xFE")) {
    reading.encoding = ProfileEncoding::utf16_le;
    mark = 2;
  } else if (start.starts_with("\xFE\xFF")) {
    reading.encoding = ProfileEncoding::utf16_be;
    mark = 2;
  } else {
    reading.encoding = ProfileEncoding::windows1252;
  }
  reading.pending.erase(0, mark);
}

// Takes every line of `pending` that a line end closes, and keeps of the
// rest what may still matter.
void take_ended_lines(ProfileSectionReading& reading) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reading.pending.data()),
                                            reading.pending.size());
  const Line all = line_of(bytes, reading.encoding);
  std::size_t line_start = 0;
  std::size_t at = reading.searched;
  for (; at + all.step <= bytes.size(); at += all.step) {
    const char16_t unit = ascii_at(all, at);
    if (unit != '\r' && unit != '\n') continue;
    if (!reading.line_gone) take_line(reading, bytes.subspan(line_start, at - line_start));
    reading.line_gone = false;
    if (reading.section_ended) {
      reading.pending = std::string();
      reading.searched = 0;
      return;
    }
    line_start = at + all.step;
  }
  if (!reading.line_gone) {
    // Blanks at its start are trimmed anyway.
    while (line_start < at && is_blank(ascii_at(all, line_start))) line_start += all.step;
    reading.line_gone = line_can_go(reading, bytes.subspan(line_start, at - line_start));
  }
  if (reading.line_gone) line_start = at;
  reading.pending.erase(0, line_start);
  reading.searched = at - line_start;
}

// 8-bit text as the file's names are compared: trimmed, and ended by a 0.
std::u16string requested_name(std::string_view text) {
  std::u16string units;
  for (const char byte : text) units.push_back(windows1252_to_unicode(static_cast<std::uint8_t>(byte)));
  const Line line =
      line_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, ProfileEncoding::windows1252);
  const Range name = name_in_file(line, {0, text.size()});
  return units.substr(name.begin, name.end - name.begin);
}

}  // namespace

ProfileSectionReading start_profile_section(std::string_view section, std::size_t longest_key,
                                            std::size_t value_field) {
  ProfileSectionReading reading;
  reading.wanted_section = requested_name(section);
  reading.longest_key = longest_key;
  reading.value_field = value_field;
  // Lines before any section header belong to a section with an empty name.
  reading.in_section = reading.wanted_section.empty();
  return reading;
}

void feed_profile_section(ProfileSectionReading& reading, std::span<const std::uint8_t> part) {
  if (reading.section_ended) return;
  reading.pending.append(reinterpret_cast<const char*>(part.data()), part.size());
  if (reading.encoding == ProfileEncoding::not_yet_known) {
    if (reading.pending.size() < 3) return;  // a byte-order mark takes up to three
    settle_encoding(reading);
  }
  take_ended_lines(reading);
}

ProfileSection finish_profile_section(ProfileSectionReading& reading) {
  if (reading.encoding == ProfileEncoding::not_yet_known) {
    settle_encoding(reading);
    take_ended_lines(reading);
  }
  if (!reading.section_ended) {
    // The last line, which no line end closes; in UTF-16 an odd last byte
    // is no character.
    const std::size_t length =
        is_utf16(reading.encoding) ? reading.pending.size() & ~std::size_t{1} : reading.pending.size();
    take_line(reading, {reinterpret_cast<const std::uint8_t*>(reading.pending.data()), length});
  }
  ProfileSection section;
  section.entries.reserve(reading.values.size());
  for (auto& [key, value] : reading.values) section.entries.push_back({key, std::move(value)});
  reading.values.clear();
  std::sort(section.entries.begin(), section.entries.end(),
            [](const ProfileEntry& a, const ProfileEntry& b) { return a.key < b.key; });
  return section;
}

std::string profile_key(std::string_view key) {
  const Line line =
      line_of({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}, ProfileEncoding::windows1252);
  const Range name = name_in_file(line, {0, key.size()});
  std::string wanted(key.substr(name.begin, name.end - name.begin));
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), lower_ascii);
  return wanted;
}

std::size_t find_profile_value(const ProfileSection& read, std::string_view key, std::span<char> out) {
  if (out.empty()) return 0;
  out[0] = 0;
  const std::string wanted = profile_key(key);
  const auto entry = std::lower_bound(read.entries.begin(), read.entries.end(), wanted,
                                      [](const ProfileEntry& entry, const std::string& k) { return entry.key < k; });
  if (entry == read.entries.end() || entry->key != wanted) return 0;
  const std::size_t length = std::min(entry->value.size(), out.size() - 1);
  std::copy_n(entry->value.begin(), length, out.begin());
  out[length] = 0;
  return length;
}

std::size_t find_profile_string(std::span<const std::uint8_t> file, std::string_view section, std::string_view key,
                                std::span<char> out) {
  if (out.empty()) return 0;
  ProfileSectionReading reading = start_profile_section(section, key.size(), out.size());
  feed_profile_section(reading, file);
  return find_profile_value(finish_profile_section(reading), key, out);
}

}  // namespace firmname::platform
