// The log of --log and --undo on in-memory lines: every line written reads
// back as the same move, whatever the names hold, and a malformed line,
// whatever its bytes, is told apart with the fault it has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/json_text.h"
#include "driver/move_log.h"
#include "platform/folders.h"

namespace firmname {
namespace {

using platform::NativeString;

// An absolute path on this system, from names in UTF-8.
NativeString absolute(const std::string& name) { return platform::absolute_path(*platform::utf8_to_native(name)); }

// A path as a JSON string.
std::string json(const NativeString& path) {
  // The text keeps its own quotes, so it can be set after a field's colon as it stands.
  std::string text;
  append_json_string(text, platform::native_to_utf8(path));
  return text;
}

TEST(MoveLog, EveryLineWrittenReadsBackAsTheSameMove) {
  const std::vector<std::string> names = {
      "plain",
      "quote \" backslash \\ tab \t line\nend",
      "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xA6",
      "\xED\xA0\x80 lone surrogate",  // not UTF-8: its bytes go beside it
      "\x7F\x1F",
  };
  for (const std::string& name : names) {
    // The identity takes both ends of the 64-bit range, 18446744073709551615 and 0, so a number
    // that passed through a signed or narrower type on the way would come back changed.
    const LoggedMove move{absolute(name), absolute(name + ".swf"), {18446744073709551615ULL, 0}};
    const std::string line = move_log_line(move);
    // The newline is part of what is written, so lines can be appended to a log one after another.
    // The parser takes a line without it, which is why it is cut off below.
    ASSERT_EQ(line.back(), '\n');
    std::string why;
    const auto read = parse_move_log_line(std::string_view(line).substr(0, line.size() - 1), why);
    ASSERT_TRUE(read) << line << why;
    EXPECT_EQ(read->old_path, move.old_path);
    EXPECT_EQ(read->new_path, move.new_path);
    EXPECT_EQ(read->identity, move.identity);
  }
}

TEST(MoveLog, MalformedLinesAreToldWithTheirFault) {
  const std::string old_path = json(absolute("a"));
  const std::string new_path = json(absolute("a.swf"));
  // The braces are left out, so that each case can add, repeat or drop fields around the two valid
  // paths.
  const std::string fields = "\"old_path\":" + old_path + ",\"new_path\":" + new_path;
  struct Case {
    std::string line;
    std::string why;
  };
  // The expected text names the fault met. 18446744073709551616 is one more than the largest
  // 64-bit number, "6" is half a hex byte, and a lone "{" fails where the first field's name
  // should start, hence the malformed string.
  const std::vector<Case> cases = {
      {"", "not a JSON object"},
      {"[]", "not a JSON object"},
      {"{", "a string is malformed"},
      {"{" + fields + ",\"volume\":1}", "no \"index\""},
      {"{\"new_path\":" + new_path + ",\"volume\":1,\"index\":2}", "no \"old_path\""},
      {"{" + fields + ",\"volume\":1,\"index\":2,\"index\":2}", "field \"index\" given twice"},
      {"{" + fields + ",\"volume\":1,\"index\":2,\"size\":3}", "unknown field \"size\""},
      {"{" + fields + ",\"volume\":1,\"index\":18446744073709551616}", "\"index\" is not a whole number"},
      {"{" + fields + ",\"volume\":01,\"index\":2}", "\"volume\" is not a whole number"},
      {"{" + fields + ",\"volume\":-1,\"index\":2}", "\"volume\" is not a whole number"},
      {"{" + fields + ",\"volume\":\"1\",\"index\":2}", "\"volume\" is not a whole number"},
      {"{" + fields + ",\"volume\":1,\"index\":2} x", "more after the object"},
      {"{" + fields + ",\"volume\":1,\"index\":2", "not a JSON object"},
      {"{\"old_path\":\"a\",\"new_path\":" + new_path + ",\"volume\":1,\"index\":2}",
       "\"old_path\" is not an absolute path"},
      {"{\"old_path\":\"\\u0000\",\"new_path\":" + new_path + ",\"volume\":1,\"index\":2}",
       "\"old_path\" is not an absolute path"},
      {"{" + fields + ",\"old_path_bytes\":\"6\",\"volume\":1,\"index\":2}", "\"old_path_bytes\" is not hex"},
      {"{" + fields + ",\"new_path_bytes\":\"zz\",\"volume\":1,\"index\":2}", "\"new_path_bytes\" is not hex"},
      {"{\"old_path\":\"/\xFF\",\"new_path\":" + new_path + ",\"volume\":1,\"index\":2}", "a string is not UTF-8"},
      {"{\"old_path\":\"/\x01\",\"new_path\":" + new_path + ",\"volume\":1,\"index\":2}", "a string is malformed"},
      {"{\"old_path\":\"\\x\",\"new_path\":" + new_path + ",\"volume\":1,\"index\":2}", "a string is malformed"},
      {"{\"old_path\":\"\\u12\"", "a string is malformed"},
      {"{\"old_path\":\"/a\\", "a string is malformed"},
  };
  for (const Case& test : cases) {
    // A fresh string for each case, so that the fault told for one line cannot pass for that of
    // the next.
    std::string why;
    EXPECT_FALSE(parse_move_log_line(test.line, why)) << test.line;
    EXPECT_EQ(why, test.why) << test.line;
  }
  std::string why;
  // The counterpart of the cases above: spaces between tokens, "index" before "volume" and a plain
  // 0 are all accepted, though 01 is not.
  const std::string good = "{ " + fields + " , \"index\" : 2 , \"volume\":0 }";
  EXPECT_TRUE(parse_move_log_line(good, why)) << why;
}

TEST(MoveLog, LinesAreNumberedAndBlankOnesLetBe) {
  const LoggedMove move{absolute("a"), absolute("a.swf"), {1, 2}};
  std::string line = move_log_line(move);
  line.pop_back();
  const std::string log = line + "\r\n\n  \n{\n" + line + "\n" + line.substr(0, 9);
  const ParsedMoveLog parsed = parse_move_log({reinterpret_cast<const std::uint8_t*>(log.data()), log.size()});
  EXPECT_EQ(parsed.moves.size(), 2u);
  // Asserted, since the two entries are indexed next.
  ASSERT_EQ(parsed.malformed.size(), 2u);
  EXPECT_EQ(parsed.malformed[0].line, 4u);
  EXPECT_EQ(parsed.malformed[1].line, 6u);
}

}  // namespace
}  // namespace firmname
