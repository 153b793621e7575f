// The platform layer on real files in a temporary folder.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/sandbox.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

class PlatformFiles : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) { return box_.write(name, bytes); }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Which file `path` names, as the tool learns it when it loads the file.
  static platform::FileIdentity loaded(const fs::path& path) {
    platform::LoadedFile file;
    EXPECT_EQ(platform::load_regular_file(path.c_str(), file), platform::LoadStatus::loaded) << path;
    return file.identity;
  }

  fixtures::Sandbox box_;
};

TEST_F(PlatformFiles, LoadsARegularFileWhole) {
  const std::string bytes("CWS\0\xFF tail", 10);
  platform::LoadedFile file;
  ASSERT_EQ(platform::load_regular_file(write("f", bytes).c_str(), file), platform::LoadStatus::loaded);
  ASSERT_EQ(file.size, bytes.size());
  EXPECT_EQ(std::string(file.content().begin(), file.content().end()), bytes);

  ASSERT_EQ(platform::load_regular_file(write("empty", "").c_str(), file), platform::LoadStatus::loaded);
  EXPECT_EQ(file.size, 0u);
}

TEST_F(PlatformFiles, LoadRefusesWhatIsNotARegularFile) {
  platform::LoadedFile file;
  EXPECT_EQ(platform::load_regular_file((box_.root / "missing").c_str(), file), platform::LoadStatus::unreadable);
  EXPECT_EQ(platform::load_regular_file(box_.root.c_str(), file), platform::LoadStatus::not_regular_file);
  EXPECT_EQ(file.size, 0u);
}

TEST_F(PlatformFiles, MovesWithoutReplacing) {
  const fs::path from = write("a", "first");
  const fs::path taken = write("b", "second");
  EXPECT_EQ(platform::move_without_replacing(from.c_str(), taken.c_str(), loaded(from)).status,
            platform::MoveStatus::target_exists);
  EXPECT_EQ(read(from), "first");
  EXPECT_EQ(read(taken), "second");

  fs::create_directory(box_.root / "sub");
  const fs::path to = box_.root / "sub" / "c";
  EXPECT_EQ(platform::move_without_replacing(from.c_str(), to.c_str(), loaded(from)).status,
            platform::MoveStatus::moved);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read(to), "first");

  // An existing folder of that name is not replaced either.
  EXPECT_EQ(platform::move_without_replacing(to.c_str(), (box_.root / "sub").c_str(), loaded(to)).status,
            platform::MoveStatus::target_exists);
  EXPECT_EQ(read(to), "first");

  // A failure other than a taken name comes with the system's words for it.
  const platform::MoveResult missing = platform::move_without_replacing((box_.root / "gone").c_str(), to.c_str(), {});
  EXPECT_EQ(missing.status, platform::MoveStatus::failed);
  EXPECT_FALSE(missing.system_message.empty());
}

TEST_F(PlatformFiles, NameGivenToAnotherFileSinceTheLoadIsLeftAlone) {
  const fs::path from = write("a", "loaded");
  const platform::FileIdentity identity = loaded(from);
  fs::rename(write("newer", "newer"), from);
  const platform::MoveResult refused =
      platform::move_without_replacing(from.c_str(), (box_.root / "b").c_str(), identity);
  EXPECT_EQ(refused.status, platform::MoveStatus::failed);
  EXPECT_EQ(refused.system_message, platform::kNotTheFileThatWasRead);
  EXPECT_EQ(read(from), "newer");
  EXPECT_FALSE(fs::exists(box_.root / "b"));
}

// /dev/shm lies on a volume of its own on Linux, and under wine it is the
// same folder, reached through drive Z: (the drive of the current folder).
TEST_F(PlatformFiles, MovesAcrossVolumesWithoutReplacing) {
  std::error_code error;
  if (!fs::is_directory("/dev/shm", error)) GTEST_SKIP() << "no second volume at /dev/shm";
  const fixtures::Sandbox other("/dev/shm");
  const fs::path& other_volume = other.root;

  const fs::path from = write("a", "first");
  const fs::path taken = other_volume / "taken";
  std::ofstream(taken, std::ios::binary) << "second";
  EXPECT_EQ(platform::move_without_replacing(from.c_str(), taken.c_str(), loaded(from)).status,
            platform::MoveStatus::target_exists);
  EXPECT_EQ(read(from), "first");
  EXPECT_EQ(read(taken), "second");

  const fs::path to = other_volume / "moved";
  EXPECT_EQ(platform::move_without_replacing(from.c_str(), to.c_str(), loaded(from)).status,
            platform::MoveStatus::moved);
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
