// FIRMNAME_CHECK stops with the file, the line and the condition where
// checks are on (Debug and sanitizer builds), and where they are off does
// not even evaluate the condition.
#include "base/check.h"

#include <gtest/gtest.h>

namespace firmname {
namespace {

TEST(Check, StopsWithTheConditionWhereChecksAreOn) {
  int evaluated = 0;
  const auto holds = [&] {
    ++evaluated;
    return false;
  };
  if (!kChecksOn) {
    FIRMNAME_CHECK(holds());
    EXPECT_EQ(evaluated, 0);
    return;
  }
  FIRMNAME_CHECK(!holds());
  EXPECT_EQ(evaluated, 1);
  EXPECT_DEATH(FIRMNAME_CHECK(holds()), "check_test\\.cpp:[0-9]+: check failed: holds\\(\\)");
}

}  // namespace
}  // namespace firmname
