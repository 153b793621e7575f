// Contents past the revision scan start, through the whole chain: a family
// B image header in front and generated tails after the scan start, so the
// revision scan runs inside classify_content. It must hold up and name the
// image as the step-by-step scan says.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures/packages.h"
#include "recognition/chain.h"
#include "revision_reference.h"
#include "test_text.h"

namespace firmname {
namespace {

using test::native;

constexpr std::size_t kTailRoom = 8192;

// The name the image rule gives for the revision strings found: the
// revision name with the label, or nothing when that does not fit (never a
// name cut short, nor one from elsewhere); the source path when there are no
// revision strings. No models.ini stands beside the tests.
platform::NativeString expected_name(const test::Reference& reference) {
  NameBuffer name;
  switch (reference.outcome) {
    case RevisionOutcome::found:
      if (!append_ansi(name, test::bytes(reference.name)) || !append_ascii(name, ".DB2010_CID29_RED.mbn")) return {};
      return test::text(name);
    case RevisionOutcome::does_not_fit:
      return {};
    case RevisionOutcome::not_found:
      break;
  }
  return native("dir/pkg.DB2010_CID29_RED.ssw");
}

TEST(LargeContent, ChainNamesImagesAsTheRevisionScanFinds) {
  const std::string header = fixtures::image_b();
  std::vector<std::uint8_t> bytes(kRevisionScanStart + kTailRoom, 0);
  std::copy(header.begin(), header.end(), bytes.begin());

  std::mt19937 random(20240612);
  int outcomes[3] = {0, 0, 0};
  for (int trial = 0; trial < 150; ++trial) {
    const std::string tail = test::random_tail(random, kTailRoom);
    std::fill(bytes.begin() + kRevisionScanStart, bytes.end(), 0);
    std::copy(tail.begin(), tail.end(), bytes.begin() + kRevisionScanStart);
    const Content content{bytes.data(), kRevisionScanStart + tail.size()};

    const test::Reference reference = test::reference_scan(content, test::empty_lookup);
    NameBuffer out;
    Finding finding;
    ASSERT_TRUE(classify_content(content, native("dir/pkg"), out, finding)) << "trial " << trial;
    ASSERT_EQ(test::text(out), expected_name(reference)) << "trial " << trial;
    ++outcomes[static_cast<int>(reference.outcome)];
  }
  EXPECT_GT(outcomes[static_cast<int>(RevisionOutcome::not_found)], 10);
  EXPECT_GT(outcomes[static_cast<int>(RevisionOutcome::found)], 10);
}

}  // namespace
}  // namespace firmname
