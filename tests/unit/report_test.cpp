#include "driver/report.h"

#include <gtest/gtest.h>

#include "test_text.h"

namespace firmname {
namespace {

TEST(JsonLine, EveryAbsentFieldIsNull) {
  // A package whose header told nothing, left alone without a move.
  const platform::NativeString path = test::native("pkg");
  FileOutcome outcome;
  outcome.source_path = path.c_str();
  outcome.finding.kind = FileKind::image_package;
  outcome.reason = Reason::too_long;
  EXPECT_EQ(json_line(outcome, false),
            "{\"path\":\"pkg\",\"outcome\":\"left alone\",\"new_path\":null,\"reason\":\"new name too long\","
            "\"kind\":\"image package\",\"family\":null,\"platform\":null,\"cid\":null,\"label\":null,"
            "\"name_source\":null}\n");
}

// A file that could not be handled, on standard error: its name as the
// text lines quote it, the reason and the system's words where it has them.
TEST(FailureLine, SaysTheReasonAndTheSystemsWords) {
  struct Case {
    std::string path;
    Reason reason;
    std::string system_message;
    std::string line;
  };
  const Case cases[] = {
      {"missing", Reason::cannot_be_read, "No such file or directory",
       "firmname: missing: cannot be read: No such file or directory\n"},
      {"a\nb", Reason::move_failed, "Permission denied", "firmname: $'a\\nb': move failed: Permission denied\n"},
      {"taken", Reason::target_exists, "", "firmname: taken: target exists\n"},
  };
  for (const Case& c : cases) {
    const platform::NativeString path = test::native(c.path);
    FileOutcome outcome;
    outcome.source_path = path.c_str();
    outcome.reason = c.reason;
    outcome.system_message = c.system_message;
    EXPECT_EQ(failure_line(outcome), c.line);
  }
}

}  // namespace
}  // namespace firmname
