// The progress line's text: what fits a terminal's line, and nothing that
// could steer the terminal.
#include "platform/progress.h"

#include <gtest/gtest.h>

namespace firmname {
namespace {

TEST(ProgressLine, KeepsTheHeadAndTheEndOfTheTailThatFit) {
  struct Case {
    const char* head;
    const char* tail;
    std::size_t columns;
    const char* shown;
  } const cases[] = {
      {"3/10 files ", "dir/a", 40, "3/10 files dir/a"},
      {"3/10 ", "abcdefghij", 12, "3/10 ...ghij"},
      {"h ", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 6, "h ...\xC3\xA9"},  // code points, not bytes
      {"abc", "defghij", 5, "abc"},                                            // no room for a cut tail
      {"abcdef", "tail", 3, "abc"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", "", 2, "\xC3\xA9\xC3\xA9"},
      // Escape sequences, line breaks and C1 controls show as "?".
      {"a\x1B[31m ", "b\nc\r\x7F\xC2\x9B\x64", 40, "a?[31m b?c???d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fit_progress_line(c.head, c.tail, c.columns), c.shown) << c.head << "|" << c.tail;
  }
}

}  // namespace
}  // namespace firmname
