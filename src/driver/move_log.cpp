/*
 * Writes each move as one line of JSON and reads such lines back. Writing goes from log_move
 * through move_log_line to a flushed append. Reading goes from parse_move_log, which splits the
 * text, to parse_move_log_line, which walks a line with a LineReader and hands the collected texts
 * to path_of. The reader takes only flat objects with the known keys, not JSON at large. A fault
 * comes back as an empty optional with its words in `why`, and does not stop the lines after it.
 */
#include "driver/move_log.h"

#include <array>
#include <limits>

#include "driver/json_text.h"
#include "platform/folders.h"
#include "platform/utf8.h"

namespace firmname {

namespace {

// The fields of a line, in the order they are written.
enum class Field { old_path, new_path, old_path_bytes, new_path_bytes, volume, index };
// The parser uses a name's place here as the field's number: 0 to 3 index the texts, 4 and 5 less
// 4 index the numbers. The literal indexes in move_log_line depend on the same order.
constexpr std::array<std::string_view, 6> kFieldNames = {"old_path",       "new_path", "old_path_bytes",
                                                         "new_path_bytes", "volume",   "index"};

// Reads one line left to right; every read checks the line's end.
struct LineReader {
  std::string_view line;
  std::size_t at = 0;

  bool at_end() const { return at >= line.size(); }
  char peek() const { return at_end() ? '\0' : line[at]; }
  void skip_blanks() {
    while (!at_end() && (line[at] == ' ' || line[at] == '\t')) ++at;
  }
  // Skips blanks even when it then fails, but leaves the character itself, so a caller can try '}'
  // and then ',' at the same spot. The at_end test keeps the '\0' that peek gives at the end from
  // passing for a character.
  bool take(char expected) {
    skip_blanks();
    if (peek() != expected || at_end()) return false;
    ++at;
    return true;
  }
};

// `key` in quotes, then `rest`: the words of a line's fault.
std::string about_field(std::string_view before, std::string_view key, std::string_view rest) {
  std::string text(before);
  text += '"';
  text.append(key);
  text += '"';
  text.append(rest);
  return text;
}

// Takes both cases and gives -1 for anything else, which callers must test before they shift the
// value in.
int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::optional<char32_t> take_hex4(LineReader& reader) {
  // Needs `at` to be no greater than the line's size, or the unsigned difference would wrap.
  if (reader.line.size() - reader.at < 4) return std::nullopt;
  char32_t code = 0;
  for (int k = 0; k < 4; ++k) {
    const int value = hex_value(reader.line[reader.at++]);
    if (value < 0) return std::nullopt;
    code = code << 4 | static_cast<char32_t>(value);
  }
  return code;
}

// UTF-8, and a lone surrogate in the three bytes native_to_utf8 gives it.
void append_code(std::string& out, char32_t code) {
  const auto put = [&out](char32_t value, int continuation_bytes, unsigned lead) {
    // The lead byte takes the bits left above the continuation bytes, which hold six each: U+00E9
    // with one of them gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 = 0xA9.
    out.push_back(static_cast<char>(lead | (value >> (6 * continuation_bytes))));
    for (int k = continuation_bytes - 1; k >= 0; --k)
      out.push_back(static_cast<char>(0x80 | ((value >> (6 * k)) & 0x3F)));
  };
  if (code < 0x80) {
    put(code, 0, 0);
  } else if (code < 0x800) {
    put(code, 1, 0xC0);
  } else if (code < 0x10000) {
    put(code, 2, 0xE0);
  } else {
    put(code, 3, 0xF0);
  }
}

// A JSON string, as UTF-8 bytes.
std::optional<std::string> take_string(LineReader& reader, std::string& why) {
  // Set before anything is read, so that the bare returns below have their reason already. It
  // stays set on success too, so the caller has to put its own words back.
  why = "a string is malformed";
  if (!reader.take('"')) return std::nullopt;
  std::string text;
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(reader.line.data()),
                                            reader.line.size());
  while (!reader.at_end()) {
    const char c = reader.line[reader.at];
    if (c == '"') {
      ++reader.at;
      return text;
    }
    // JSON allows a control character in a string only as an escape.
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      const platform::Utf8Sequence sequence = platform::decode_utf8_at(bytes, reader.at);
      if (!sequence.valid) {
        why = "a string is not UTF-8";
        return std::nullopt;
      }
      text.append(reader.line.substr(reader.at, sequence.length));
      reader.at += sequence.length;
      continue;
    }
    if (++reader.at >= reader.line.size()) return std::nullopt;
    const char escape = reader.line[reader.at++];
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        text += escape;
        break;
      case 'b':
        text += '\b';
        break;
      case 'f':
        text += '\f';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case 'u': {
        auto code = take_hex4(reader);
        if (!code) return std::nullopt;
        // A pair of surrogates is one code; one alone stays as it is.
        if (*code >= 0xD800 && *code <= 0xDBFF && reader.line.substr(reader.at, 2) == "\\u") {
          // Looks ahead on a copy: when the second escape is no low surrogate, the reader still
          // stands before it and the next round reads it by itself.
          LineReader ahead = reader;
          ahead.at += 2;
          const auto low = take_hex4(ahead);
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
            reader = ahead;
          }
        }
        append_code(text, *code);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // The line ended before the closing quote.
  return std::nullopt;
}

// A whole number of at most 64 bits, in decimal without a leading zero.
std::optional<std::uint64_t> take_number(LineReader& reader) {
  reader.skip_blanks();
  const std::size_t start = reader.at;
  std::uint64_t number = 0;
  while (!reader.at_end() && reader.peek() >= '0' && reader.peek() <= '9') {
    const auto digit = static_cast<std::uint64_t>(reader.peek() - '0');
    // Tested before multiplying, as an unsigned overflow would wrap unnoticed. After
    // 1844674407370955161 a digit 5 still fits, giving the largest 64-bit value, and a 6 is
    // refused.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
    ++reader.at;
  }
  const std::size_t digits = reader.at - start;
  // Takes 0 but neither 007 nor an empty run of digits. Whatever follows, such as the point in
  // 1.5, is left to the caller, which fails there for want of a comma or brace.
  if (digits == 0 || (digits > 1 && reader.line[start] == '0')) return std::nullopt;
  return number;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    const int low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

// A logged path as the system takes it: its bytes when the line gives them.
std::optional<platform::NativeString> path_of(const std::optional<std::string>& text,
                                              const std::optional<std::string>& hex, std::string_view key,
                                              std::string& why) {
  std::optional<std::string> utf8 = text;
  // The hex wins because the text has U+FFFD where bytes were lost. The text field is still
  // required beside it.
  if (hex) {
    utf8 = bytes_of_hex(*hex);
    if (!utf8) {
      why = about_field("", std::string(key) + "_bytes", " is not hex");
      return std::nullopt;
    }
  }
  if (!text) {
    why = about_field("no ", key, "");
    return std::nullopt;
  }
  auto path = platform::utf8_to_native(*utf8);
  // A relative path would name a different file depending on the folder the undo is run from.
  if (!path || !platform::is_absolute_path(*path)) {
    why = about_field("", key, " is not an absolute path");
    return std::nullopt;
  }
  return path;
}

}  // namespace

std::string move_log_line(const LoggedMove& move) {
  // The brace must stand alone here, as append_json_key knows the first field by a length of 1.
  std::string line = "{";
  append_json_path_field(line, kFieldNames[0], platform::native_to_utf8(move.old_path));
  append_json_path_field(line, kFieldNames[1], platform::native_to_utf8(move.new_path));
  append_json_key(line, kFieldNames[4]);
  line += std::to_string(move.identity.volume);
  append_json_key(line, kFieldNames[5]);
  line += std::to_string(move.identity.index);
  line += "}\n";
  return line;
}

std::optional<LoggedMove> parse_move_log_line(std::string_view line, std::string& why) {
  LineReader reader{line};
  std::array<std::optional<std::string>, 4> texts;  // the paths and their bytes, by Field
  std::array<std::optional<std::uint64_t>, 2> numbers;
  why = "not a JSON object";
  if (!reader.take('{')) return std::nullopt;
  bool first = true;
  // Each round starts at the closing brace or at a comma. An empty object leaves at once and fails
  // below for want of old_path; a comma right before the brace fails because a key must follow it.
  while (!reader.take('}')) {
    if (!first && !reader.take(',')) return std::nullopt;
    first = false;
    reader.skip_blanks();
    const auto key = take_string(reader, why);
    if (!key) return std::nullopt;
    std::size_t field = 0;
    while (field < kFieldNames.size() && kFieldNames[field] != *key) ++field;
    if (field == kFieldNames.size()) {
      why = "unknown field ";
      // The key is escaped again, since its own escapes were decoded: a line feed in it would
      // otherwise break the message in two.
      append_json_string(why, *key);
      return std::nullopt;
    }
    // A repeated field is refused rather than letting the first or the last value win.
    const bool seen = field < texts.size() ? texts[field].has_value() : numbers[field - texts.size()].has_value();
    if (seen) {
      why = about_field("field ", kFieldNames[field], " given twice");
      return std::nullopt;
    }
    // take_string has left its own wording in `why`, even though it succeeded.
    why = "not a JSON object";
    if (!reader.take(':')) return std::nullopt;
    reader.skip_blanks();
    if (field < texts.size()) {
      texts[field] = take_string(reader, why);
      if (!texts[field]) return std::nullopt;
    } else {
      numbers[field - texts.size()] = take_number(reader);
      if (!numbers[field - texts.size()]) {
        why = about_field("", kFieldNames[field], " is not a whole number");
        return std::nullopt;
      }
    }
  }
  reader.skip_blanks();
  if (!reader.at_end()) {
    why = "more after the object";
    return std::nullopt;
  }
  LoggedMove move;
  // Paths are made only after the whole object is read, as the fields may come in any order and
  // the hex may precede or follow its text.
  auto old_path = path_of(texts[0], texts[2], kFieldNames[0], why);
  if (!old_path) return std::nullopt;
  auto new_path = path_of(texts[1], texts[3], kFieldNames[1], why);
  if (!new_path) return std::nullopt;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    // An optional tells a missing number from a logged 0.
    if (!numbers[k]) {
      why = about_field("no ", kFieldNames[texts.size() + k], "");
      return std::nullopt;
    }
  }
  move.old_path = std::move(*old_path);
  move.new_path = std::move(*new_path);
  move.identity = {*numbers[0], *numbers[1]};
  return move;
}

ParsedMoveLog parse_move_log(std::span<const std::uint8_t> log) {
  const std::string_view text(reinterpret_cast<const char*>(log.data()), log.size());
  ParsedMoveLog parsed;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // Without a further line feed, find gives npos and the minimum makes that the end of the text.
    // A final line feed leaves start at the size, so no empty last line is counted.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines are skipped, so that the number matches what an editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::string why;
    if (auto move = parse_move_log_line(line, why)) {
      parsed.moves.push_back(std::move(*move));
    } else {
      parsed.malformed.push_back({number, std::move(why)});
    }
  }
  return parsed;
}

// To be called after the move, as it looks up what now stands at the new name. Once a line is
// lost, later calls do nothing and the first error stays.
void log_move(MoveLog& log, const FileOutcome& outcome) {
  if (!log.file || log.error) return;
  LoggedMove move{platform::absolute_path(outcome.source_path), platform::absolute_path(text_of(outcome.new_name)),
                  outcome.loaded};
  // A rename keeps the file's identity; a move to another volume makes a
  // copy there, a file of its own. Should another program have put something
  // else at the new name since, the undo finds a name that does not fit its
  // content, or no file of that identity, and leaves it.
  const auto moved = platform::status_of(move.new_path.c_str());
  // Only a differing volume replaces the identity; if nothing is found at the new name, that of
  // the loaded file is logged.
  if (moved && moved->identity.volume != move.identity.volume) move.identity = moved->identity;
  if (move.old_path.empty() || move.new_path.empty()) {
    log.error = "the current folder cannot be told";
    return;
  }
  std::string error;
  if (!platform::append_and_flush(*log.file, move_log_line(move), error)) {
    // Said with the move it lost, which only the user can now take back.
    log.error = error + "; not logged: " + platform::native_to_utf8(move.old_path) + " -> " +
                platform::native_to_utf8(move.new_path);
  }
}

}  // namespace firmname
