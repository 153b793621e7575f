/*
 * Checks that a NameBuffer holds at most 259 UTF-16 units, that an append either goes in whole or
 * returns false and changes nothing, and that single-byte text is read as Windows-1252. It also
 * checks which characters is_bare_file_name refuses.
 */
#include "base/name_buffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_text.h"

namespace firmname {
namespace {

using test::native;

TEST(NameBuffer, TakesAtMost259UnitsAndNeverCuts) {
  NameBuffer name;
  ASSERT_TRUE(append_ascii(name, std::string(258, 'a')));
  EXPECT_FALSE(append_ascii(name, "bc"));  // would make 260
  EXPECT_EQ(name.length, 258u);            // unchanged, not cut
  // The last free unit can still be used after the refused append; at 259 the buffer is full.
  EXPECT_TRUE(append(name, native("b")));
  EXPECT_FALSE(append(name, native("c")));
  EXPECT_EQ(test::text(name), native(std::string(258, 'a') + "b"));
  // The terminator comes after the 259 units, so the storage needs 260.
  EXPECT_EQ(c_str(name)[259], 0);
  clear(name);
  EXPECT_TRUE(is_empty(name));
  EXPECT_EQ(c_str(name)[0], 0);
}

TEST(NameBuffer, CountsUtf16UnitsWhateverTheNativeEncoding) {
  // 259 characters outside ASCII fit, as they do in a Windows buffer.
  NameBuffer name;
  // In UTF-8 these take 518 bytes, yet they count as 259 units.
  const std::vector<std::uint8_t> e_acute(259, 0xE9);
  ASSERT_TRUE(append_ansi(name, e_acute));
  EXPECT_EQ(name.wide_length, 259u);
  EXPECT_FALSE(append_ascii(name, "x"));
  NameBuffer wider;
  ASSERT_TRUE(append(wider, test::native_from_utf8(u8"\U0001F600")));  // one character, two UTF-16 units
  EXPECT_EQ(wider.wide_length, 2u);
}

TEST(NameBuffer, AnsiTextConvertsAsWindows1252) {
  NameBuffer name;
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in Windows-1252 and become the control
  // characters of the same number.
  ASSERT_TRUE(append_ansi(name, test::bytes("A\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xE9\xFF")));
  EXPECT_EQ(test::text(name),
            test::native_from_utf8(u8"A\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00A0\u00E9\u00FF"));
}

TEST(NameBuffer, BareFileNames) {
  struct Case {
    std::string text;
    bool bare;
  };
  // The literals are split after \x01, \x1F and \x7F because a following b would be read as
  // another hex digit.
  const Case cases[] = {
      {"K1_R1A_42_EN", true},
      {"241231 2359 Update", true},
      {"a.b-c~d#e%f", true},
      {"a\\b", false},
      {"a/b", false},
      {"C:x", false},
      {"a*b", false},
      {"a?b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"a\"b", false},
      {"a\nb", false},
      {"a\x01"
       "b",
       false},
      {"a\x1F"
       "b",
       false},
      {"a\x7F"
       "b",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bare_file_name(native(c.text)), c.bare) << c.text;
  EXPECT_TRUE(is_bare_file_name(test::native_from_utf8(u8"caf\u00E9 \u20AC")));
}

}  // namespace
}  // namespace firmname
