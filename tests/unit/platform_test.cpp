// The platform layer on real files in a temporary folder.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace firmname {
namespace {

namespace fs = std::filesystem;

// A folder name of this test's own: the builds' copies of a test run side by
// side and may share the temporary folder (wine maps it to the same disk).
std::string unique_folder_name() {
  std::random_device random;
  return "firmname-platform-" + std::to_string(random()) + "-" + std::to_string(random()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / unique_folder_name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
};

TEST_F(PlatformFiles, LoadsARegularFileWhole) {
  const std::string bytes("CWS\0\xFF tail", 10);
  platform::LoadedFile file;
  ASSERT_TRUE(platform::load_regular_file(write("f", bytes).c_str(), file));
  ASSERT_EQ(file.size, bytes.size());
  EXPECT_EQ(std::string(file.content().begin(), file.content().end()), bytes);

  ASSERT_TRUE(platform::load_regular_file(write("empty", "").c_str(), file));
  EXPECT_EQ(file.size, 0u);
}

TEST_F(PlatformFiles, LoadRefusesWhatIsNotARegularFile) {
  platform::LoadedFile file;
  EXPECT_FALSE(platform::load_regular_file((folder_ / "missing").c_str(), file));
  EXPECT_FALSE(platform::load_regular_file(folder_.c_str(), file));
  EXPECT_EQ(file.size, 0u);
}

TEST_F(PlatformFiles, MovesWithoutReplacing) {
  const fs::path from = write("a", "first");
  const fs::path taken = write("b", "second");
  EXPECT_FALSE(platform::move_without_replacing(from.c_str(), taken.c_str()));
  EXPECT_EQ(read(from), "first");
  EXPECT_EQ(read(taken), "second");

  fs::create_directory(folder_ / "sub");
  const fs::path to = folder_ / "sub" / "c";
  EXPECT_TRUE(platform::move_without_replacing(from.c_str(), to.c_str()));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read(to), "first");

  // An existing folder of that name is not replaced either.
  EXPECT_FALSE(platform::move_without_replacing(to.c_str(), (folder_ / "sub").c_str()));
  EXPECT_EQ(read(to), "first");
}

// /dev/shm lies on a volume of its own on Linux, and under wine it is the
// same folder, reached through drive Z: (the drive of the current folder).
TEST_F(PlatformFiles, MovesAcrossVolumesWithoutReplacing) {
  const fs::path other_volume = fs::path("/dev/shm") / unique_folder_name();
  std::error_code error;
  fs::create_directories(other_volume, error);
  if (error) GTEST_SKIP() << "no second volume at /dev/shm";
  struct Cleanup {
    fs::path folder;
    ~Cleanup() { fs::remove_all(folder); }
  } cleanup{other_volume};

  const fs::path from = write("a", "first");
  const fs::path taken = other_volume / "taken";
  std::ofstream(taken, std::ios::binary) << "second";
  EXPECT_FALSE(platform::move_without_replacing(from.c_str(), taken.c_str()));
  EXPECT_EQ(read(from), "first");
  EXPECT_EQ(read(taken), "second");

  const fs::path to = other_volume / "moved";
  EXPECT_TRUE(platform::move_without_replacing(from.c_str(), to.c_str()));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read(to), "first");
}

TEST_F(PlatformFiles, ExecutableFolderHoldsTheTestProgram) {
  const fs::path folder = platform::executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(folder.has_filename());  // ends with its separator
}

}  // namespace
}  // namespace firmname
