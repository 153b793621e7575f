/*
 * Checks that text is quoted and escaped as JSON, and that the return value turns false when bytes
 * that are not UTF-8 had to be replaced by U+FFFD. The hex form writes every byte as two
 * lower-case digits, so nothing is lost there.
 */
#include "driver/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace firmname {
namespace {

using namespace std::string_literals;

TEST(JsonText, StringsAreEscapedAndBytesThatAreNotUtf8AreMarked) {
  struct Case {
    std::string text;
    std::string json;
    bool whole;
  };
  // Each refused byte gets its own mark: two for the overlong pair, three for the surrogate.
  const Case cases[] = {
      {"plain name.swf", "\"plain name.swf\"", true},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\"", true},
      {"\x01\t\n\x1F\x7F"s, "\"\\u0001\\u0009\\u000a\\u001f\x7F\"", true},
      {"\0"s, "\"\\u0000\"", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", true},
      {"caf\xE9", "\"caf\xEF\xBF\xBD\"", false},
      {"\xC3", "\"\xEF\xBF\xBD\"", false},                                  // cut short
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // a surrogate
  };
  for (const Case& c : cases) {
    std::string out = "x";
    EXPECT_EQ(append_json_string(out, c.text), c.whole) << c.json;
    EXPECT_EQ(out, "x" + c.json);
  }
  std::string hex;
  append_json_hex(hex, "\x00\x7F\xE9\xFF"s);
  EXPECT_EQ(hex, "\"007fe9ff\"");
}

}  // namespace
}  // namespace firmname
