// Loading on POSIX, where the bytes may be a mapping of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>

#include "platform/platform.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

TEST(PosixLoad, FileTruncatedUnderTheMappingEndsTheRunWithStatus0) {
  const fs::path path = fs::temp_directory_path() / ("firmname-shrinking-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
  EXPECT_EXIT(
      {
        platform::LoadedFile file;
        if (!platform::load_regular_file(path.c_str(), file)) std::exit(3);
        fs::resize_file(path, 0);
        const auto content = file.content();
        const long sum = std::accumulate(content.begin(), content.end(), 0L);
        std::exit(sum == 0 ? 4 : 5);  // unreachable when the bytes are mapped
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove(path);
}

}  // namespace
}  // namespace firmname
