// Contents past the revision scan start, through the whole chain: a family
// B image header in front and generated tails after the scan start, so the
// revision scan runs inside classify_content. It must hold up and name the
// image exactly as the scanner called on its own says.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures/package_builder.h"
#include "recognition/chain.h"
#include "revision_tails.h"
#include "sources/revision.h"
#include "test_text.h"

namespace firmname {
namespace {

using testing::native;
using testing::native_from_utf8;

constexpr std::size_t kTailRoom = 8192;
const std::string kSuffix = ".DB2010_CID29_RED.mbn";

// The name the image rule gives for the scanner's outcome: the revision
// name with the label, or nothing when that does not fit; the source path
// when there are no revision strings.
platform::NativeString expected_name(RevisionOutcome outcome, const NameBuffer& stem) {
  switch (outcome) {
    case RevisionOutcome::found:
      if (stem.wide_length + kSuffix.size() > NameBuffer::kMaxWideLength) return {};
      return testing::text(stem) + native(kSuffix);
    case RevisionOutcome::does_not_fit:
      return {};
    case RevisionOutcome::not_found:
      break;
  }
  return native("dir/pkg.DB2010_CID29_RED.ssw");
}

TEST(LargeContent, ChainNamesImagesAsTheRevisionScanFinds) {
  std::string header = fixtures::family_b_package(fixtures::platform_code::kDB2010, 29, 0);
  fixtures::put_u32(header, fixtures::field::kFlagsB, 0x200);
  std::vector<std::uint8_t> bytes(kRevisionScanStart + kTailRoom, 0);
  std::copy(header.begin(), header.end(), bytes.begin());

  std::mt19937 random(20240612);
  int outcomes[3] = {0, 0, 0};
  for (int trial = 0; trial < 150; ++trial) {
    const std::string tail = testing::random_tail(random, kTailRoom);
    std::fill(bytes.begin() + kRevisionScanStart, bytes.end(), 0);
    std::copy(tail.begin(), tail.end(), bytes.begin() + kRevisionScanStart);
    const Content content{bytes.data(), kRevisionScanStart + tail.size()};

    NameBuffer stem;
    const RevisionOutcome outcome = scan_revision_name(content, stem);
    NameBuffer out;
    ASSERT_TRUE(classify_content(content, native("dir/pkg"), out)) << "trial " << trial;
    ASSERT_EQ(testing::text(out), expected_name(outcome, stem)) << "trial " << trial;
    ++outcomes[static_cast<int>(outcome)];
  }
  EXPECT_GT(outcomes[static_cast<int>(RevisionOutcome::not_found)], 10);
  EXPECT_GT(outcomes[static_cast<int>(RevisionOutcome::found)], 10);
}

}  // namespace
}  // namespace firmname
