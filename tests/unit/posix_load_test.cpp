// Loading on POSIX, where the bytes may be a mapping of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>

#include "fixtures/sandbox.h"
#include "platform/platform.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

TEST(PosixLoad, FileTruncatedUnderTheMappingEndsTheRunWithStatus0) {
  const fixtures::Sandbox box;
  const fs::path path = box.write("shrinking", std::string(1 << 20, 'x'));
  EXPECT_EXIT(
      {
        platform::LoadedFile file;
        if (platform::load_regular_file(path.c_str(), file) != platform::LoadStatus::loaded) std::exit(3);
        fs::resize_file(path, 0);
        const auto content = file.content();
        const long sum = std::accumulate(content.begin(), content.end(), 0L);
        std::exit(sum == 0 ? 4 : 5);  // unreachable when the bytes are mapped
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace firmname
