// Contents past the revision scan start, through the whole chain: a family
// B image header in front and generated tails after the scan start, so the
// revision scan runs inside classify_content, in one walk with the
// descriptor reading. It must hold up and name the image as the step-by-step
// scan says, and as the descriptor reading on its own says where that finds
// a name.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fixtures/packages.h"
#include "recognition/chain.h"
#include "revision_reference.h"
#include "simd_sets.h"
#include "sources/descriptor.h"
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

  // Every set's instances, from the scan start on through the chain; fewer
  // trials in the scalar set, which reads the bytes before the scan start
  // one at a time.
  test::for_each_simd_set([&] {
    const int trials = simd::chosen() == simd::Set::scalar ? 40 : 150;
    std::mt19937 random(20240612);
    int outcomes[3] = {0, 0, 0};
    for (int trial = 0; trial < trials; ++trial) {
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
  });
}

// A descriptor wins over revision strings wherever either lies: before the
// scan start, among the revision strings, after them, or across the end of
// a window of the shared walk; an incomplete one leaves the revision name.
TEST(LargeContent, DescriptorWinsWhereverItLies) {
  const std::string header = fixtures::image_b();
  std::vector<std::uint8_t> bytes(kRevisionScanStart + kTailRoom, 0);
  std::copy(header.begin(), header.end(), bytes.begin());
  const std::string pair = test::cat({"R9Z00010000 prg ABC_YY", test::kZero, "R9Z00010000", test::kZero});
  const std::string elements[] = {"<phone-name>K1</phone-name>", "<content-revision>R1A</content-revision>",
                                  "<content-number>42</content-number>",
                                  "<language-variant-name>EN</language-variant-name>"};
  constexpr std::size_t kWalkWindow = 16384;

  std::mt19937 random(4);
  int named[2] = {0, 0};
  for (int trial = 0; trial < 40; ++trial) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(header.size()), bytes.end(), 0);
    const auto put = [&](std::size_t at, std::string_view text) {
      std::copy(text.begin(), text.end(), bytes.begin() + at);
    };
    // The pair early in the tail or late; each element (one of them left
    // out now and then) before the scan start, across a window's end, or
    // anywhere in the tail.
    put(kRevisionScanStart + (trial % 2 ? 100 : kTailRoom - 200), pair);
    const std::size_t missing = trial % 5 == 0 ? random() % 4 : 4;
    for (std::size_t e = 0; e < 4; ++e) {
      if (e == missing) continue;
      std::size_t at = 0;
      switch (random() % 3) {
        case 0:
          at = header.size() + random() % 100000;
          break;
        case 1:
          at = (kRevisionScanStart / kWalkWindow - random() % 3) * kWalkWindow - random() % 40;
          break;
        default:
          at = kRevisionScanStart + 300 + random() % (kTailRoom - 600);
      }
      put(at, elements[e]);
    }
    const Content content{bytes.data(), bytes.size()};

    NameBuffer descriptor;
    read_descriptor_name(content, descriptor);
    const platform::NativeString expected = is_empty(descriptor)
                                                ? expected_name(test::reference_scan(content, test::empty_lookup))
                                                : test::text(descriptor) + native(".DB2010_CID29_RED.fbn");
    NameBuffer out;
    Finding finding;
    ASSERT_TRUE(classify_content(content, native("dir/pkg"), out, finding)) << "trial " << trial;
    ASSERT_EQ(test::text(out), expected) << "trial " << trial;
    ++named[is_empty(descriptor) ? 0 : 1];
  }
  EXPECT_GT(named[0], 3);
  EXPECT_GT(named[1], 20);
}

}  // namespace
}  // namespace firmname
