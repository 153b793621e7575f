/*
 * Builds contents out of tagged elements and compares the name read_descriptor_name makes of them
 * with the expected text. The small helpers wrap a text in its tag, and descriptor_name runs the
 * reader on the joined bytes. An empty name means that some element had no usable occurrence. The
 * case table and the long run of tags go through for_each_simd_set, so the expected names must
 * hold in each set it runs.
 */
#include "sources/descriptor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "simd_sets.h"
#include "test_text.h"

namespace firmname {
namespace {

using test::native;

std::string element(std::string_view tag, std::string_view text) {
  std::string bytes;
  bytes.append("<").append(tag).append(">").append(text).append("</").append(tag).append(">");
  return bytes;
}
std::string phone(std::string_view text) { return element("phone-name", text); }
std::string revision(std::string_view text) { return element("content-revision", text); }
std::string number(std::string_view text) { return element("content-number", text); }
std::string language(std::string_view text) { return element("language-variant-name", text); }

platform::NativeString descriptor_name(const std::string& content) {
  const auto bytes = test::bytes(content);
  NameBuffer out;
  // A reader that only appended, or gave up without clearing the buffer, would return this text
  // where a case expects an empty name.
  append_ascii(out, "stale");
  read_descriptor_name(test::content_of(bytes), out);
  return test::text(out);
}

TEST(DescriptorName, ReadsTheFourElements) {
  const std::string rest = revision("R1A") + number("42") + language("EN");
  // The length is passed because a string built from the literal alone would stop at the 0 byte
  // and be empty.
  const std::string zero("\0", 1);
  struct Case {
    const char* what;
    std::string content;
    std::string name;
  };
  // With 40 letters before the second opening tag, the first is 40 + 12 + 2 = 54 bytes from the
  // closing tag, past the limit of 31, so the second supplies K1. Without the letters the distance
  // is 14, and the first wins with the inner tag as part of its text.
  const Case cases[] = {
      {"all four", "<pkg>" + phone("K1") + revision("R1A") + number("42") + language("EN") + "</pkg>", "K1_R1A_42_EN"},
      {"phone missing", revision("R1A") + number("42") + language("EN"), ""},
      {"revision missing", phone("K1") + number("42") + language("EN"), ""},
      {"number missing", phone("K1") + revision("R1A") + language("EN"), ""},
      {"language missing", phone("K1") + revision("R1A") + number("42"), ""},
      {"any order, anywhere",
       language("EN") + "\xFF" + zero + number("42") + "yy" + revision("R1A") + zero + phone("K1"), "K1_R1A_42_EN"},
      {"32 bytes skipped, later one used", phone(std::string(32, 'a')) + rest + phone("K1"), "K1_R1A_42_EN"},
      {"31 bytes taken", phone(std::string(31, 'a')) + rest, std::string(31, 'a') + "_R1A_42_EN"},
      {"closing tag past the window, later one used", "<phone-name>" + std::string(40, 'a') + phone("K1") + rest,
       "K1_R1A_42_EN"},
      {"0 byte inside skipped", phone("K" + zero + "1") + rest + phone("K2"), "K2_R1A_42_EN"},
      {"0 byte inside, nothing later", phone("K" + zero + "1") + rest, ""},
      {"empty element, then a filled one", phone("") + rest + phone("K1"), "K1_R1A_42_EN"},
      {"only an empty element", phone("") + rest, ""},
      {"first usable occurrence wins", phone("K1") + rest + phone("K2") + revision("R2"), "K1_R1A_42_EN"},
      {"texts byte for byte", phone(" K 1\r\n") + revision("<b>") + rest, " K 1\r\n_<b>_42_EN"},
      {"opening tag inside the text", "<phone-name>" + phone("K1") + rest, "<phone-name>K1_R1A_42_EN"},
      {"path separators kept", phone("K\\1/") + rest, "K\\1/_R1A_42_EN"},
      {"tags are case-sensitive", element("Phone-name", "K1") + rest, ""},
      {"closing tag cut by the end",
       phone("K1") + revision("R1A") + number("42") + "<language-variant-name>EN</language-variant-nam", ""},
      {"opening tag cut by the end", phone("K1") + revision("R1A") + number("42") + "<language-vari", ""},
      {"empty content", "", ""},
  };
  test::for_each_simd_set([&] {
    for (const Case& c : cases) EXPECT_EQ(descriptor_name(c.content), native(c.name)) << c.what;
  });
}

TEST(DescriptorName, ConvertsTextsFromWindows1252) {
  // Byte 0x80 tells Windows-1252 from Latin-1: it is the euro sign in the first and a control
  // character in the second.
  EXPECT_EQ(descriptor_name(phone("K\xE9\x80") + revision("R1A") + number("42") + language("EN")),
            test::native_from_utf8(u8"K\u00E9\u20AC_R1A_42_EN"));
}

TEST(DescriptorName, HostileRunOfOpeningTagsGivesTheSameResult) {
  // Megabytes of opening tags with no closing tag and no 0 byte: each one
  // is given up after its short window. The first that counts is the third
  // from last, whose text (two more opening tags and K1) is 26 bytes.
  std::string content;
  // These tags make 3.6 million bytes, so searching from each one to the far closing tag would
  // take quadratic time. The fourth from last is 3 * 12 + 2 = 38 bytes from it, too far to count.
  for (int k = 0; k < 300000; ++k) content += "<phone-name>";
  content += "K1</phone-name>" + revision("R1A") + number("42") + language("EN");
  test::for_each_simd_set([&] { EXPECT_EQ(descriptor_name(content), native("<phone-name><phone-name>K1_R1A_42_EN")); });
}

}  // namespace
}  // namespace firmname
