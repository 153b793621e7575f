#include "driver/quoted_name.h"

#include <gtest/gtest.h>

#include <string>

namespace firmname {
namespace {

using namespace std::string_literals;

TEST(QuotedName, OnlyNamesThatCouldMisleadAreQuotedInTheShellsForm) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      // As they are: spaces inside, quotes, shell characters, any UTF-8.
      {"movie.swf", "movie.swf"},
      {"230102 0304 Update.DB2010_CID29_RED", "230102 0304 Update.DB2010_CID29_RED"},
      {"it's \"$x\" *\\", "it's \"$x\" *\\"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      // Spaces at either end: single quotes, a ' in them closed and opened.
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"it's ", "'it'\\''s '"},
      // Control characters and bytes that are not UTF-8: $'...'.
      {"a\nb", "$'a\\nb'"},
      {"\a\b\t\n\v\f\r", "$'\\a\\b\\t\\n\\v\\f\\r'"},
      {"\033[31mred", "$'\\033[31mred'"},
      {"\x01\x1F\x7F", "$'\\001\\037\\177'"},
      {"\0"s, "$'\\000'"},
      {"c\xC2\x9B"
       "1",
       "$'c\\302\\2331'"},  // a C1 control (CSI), then a digit
      {"\xFF", "$'\\xff'"},
      {"caf\xE9", "$'caf\\xe9'"},
      {"\xC3", "$'\\xc3'"},                    // cut short
      {"\xED\xA0\x80", "$'\\xed\\xa0\\x80'"},  // a surrogate (an unpaired one of a Windows name)
      {" it's\\\n ", "$' it\\'s\\\\\\n '"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_name(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace firmname
