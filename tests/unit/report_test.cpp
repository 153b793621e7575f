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

}  // namespace
}  // namespace firmname
