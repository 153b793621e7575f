// Loading on POSIX, where the bytes may be a mapping of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <span>
#include <string>
#include <thread>

#include "fixtures/sandbox.h"
#include "platform/files.h"
#include "test_text.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMapped = 4 * platform::kLargestFileRead;

// A file too large to be read into a thread's buffer is mapped. One cut
// short under the reader reads as zeros past its new end and is known to be
// cut; one left as it was is intact.
TEST(PosixLoad, FileCutShortUnderTheMappingReadsAsZerosAndIsKnownToBeCut) {
  const fixtures::Sandbox box;
  const fs::path cut = box.write("shrinking", std::string(kMapped, 'x'));
  const fs::path kept = box.write("kept", std::string(kMapped, 'x'));
  platform::LoadedFile cut_file, kept_file;
  ASSERT_EQ(platform::load_regular_file(test::at(cut), cut_file).status, platform::LoadStatus::loaded);
  ASSERT_EQ(platform::load_regular_file(test::at(kept), kept_file).status, platform::LoadStatus::loaded);
  fs::resize_file(cut, 4096);
  const auto sum = [](std::span<const std::uint8_t> bytes) { return std::accumulate(bytes.begin(), bytes.end(), 0L); };
  EXPECT_EQ(sum(cut_file.content()), 4096L * 'x');
  EXPECT_FALSE(platform::content_is_intact(cut_file));
  EXPECT_EQ(sum(kept_file.content()), static_cast<long>(kMapped) * 'x');
  EXPECT_TRUE(platform::content_is_intact(kept_file));
}

// A thread that reads a file another thread loaded, under that thread's
// watch, as the helpers of a large scan do: the cut it meets counts for the
// file.
TEST(PosixLoad, CutMetOnAThreadSharingTheWatchCountsForTheFile) {
  const fixtures::Sandbox box;
  const fs::path cut = box.write("shrinking", std::string(kMapped, 'x'));
  platform::LoadedFile file;
  ASSERT_EQ(platform::load_regular_file(test::at(cut), file).status, platform::LoadStatus::loaded);
  fs::resize_file(cut, 4096);
  const platform::ContentWatch watch = platform::current_content_watch();
  long past_the_cut = -1;
  std::thread helper([&] {
    platform::share_content_watch(watch);
    past_the_cut = std::accumulate(file.content().begin() + 4096, file.content().end(), 0L);
    platform::share_content_watch(nullptr);
  });
  helper.join();
  EXPECT_EQ(past_the_cut, 0);
  EXPECT_FALSE(platform::content_is_intact(file));
}

}  // namespace
}  // namespace firmname
