// The platform layer on real files in a temporary folder.
#include "platform/files.h"
#include "platform/moves.h"
#include "platform/places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "fixtures/sandbox.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "test_text.h"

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
    EXPECT_EQ(platform::load_regular_file(test::at(path), file).status, platform::LoadStatus::loaded) << path;
    return file.identity;
  }

  fixtures::Sandbox box_;
};

TEST_F(PlatformFiles, LoadsARegularFileWhole) {
  const std::string bytes("CWS\0\xFF tail", 10);
  platform::LoadedFile file;
  ASSERT_EQ(platform::load_regular_file(test::at(write("f", bytes)), file).status, platform::LoadStatus::loaded);
  ASSERT_EQ(file.size, bytes.size());
  EXPECT_EQ(std::string(file.content().begin(), file.content().end()), bytes);

  ASSERT_EQ(platform::load_regular_file(test::at(write("empty", "")), file).status, platform::LoadStatus::loaded);
  EXPECT_EQ(file.size, 0u);
}

// The head alone where the caller finds it enough, else the whole file,
// read or mapped; the bytes are the file's either way.
TEST_F(PlatformFiles, LoadsTheHeadAloneWhereItSufficesElseTheWholeFile) {
  const auto enough = [](std::span<const std::uint8_t>, std::uint64_t) { return true; };
  const auto not_enough = [](std::span<const std::uint8_t>, std::uint64_t) { return false; };
  for (const std::size_t size : {std::size_t{1}, platform::kHeadSize, platform::kHeadSize + 1,
                                 platform::kLargestFileRead, platform::kLargestFileRead + 1}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const platform::Place place = test::at(write(std::to_string(size), bytes));
    for (const bool head_suffices : {true, false}) {
      platform::LoadedFile file;
      ASSERT_EQ(platform::load_regular_file(place, file, std::nullopt, head_suffices ? +enough : +not_enough).status,
                platform::LoadStatus::loaded);
      const std::size_t expected = head_suffices ? std::min(size, platform::kHeadSize) : size;
      EXPECT_EQ(std::string(file.content().begin(), file.content().end()), bytes.substr(0, expected))
          << size << " bytes, head " << (head_suffices ? "enough" : "not enough");
    }
  }
}

// Files loaded one while another is held (as the undo holds its log) keep
// their own bytes, small or not, and a file let go on another thread than
// the one that loaded it frees the buffer it came from.
TEST_F(PlatformFiles, FilesHeldTogetherKeepTheirOwnBytes) {
  const std::string first(1000, 'a'), second(3000, 'b'), third(2000, 'c');
  platform::LoadedFile held, next;
  ASSERT_EQ(platform::load_regular_file(test::at(write("first", first)), held).status, platform::LoadStatus::loaded);
  ASSERT_EQ(platform::load_regular_file(test::at(write("second", second)), next).status, platform::LoadStatus::loaded);
  EXPECT_EQ(std::string(held.content().begin(), held.content().end()), first);
  EXPECT_EQ(std::string(next.content().begin(), next.content().end()), second);
  const platform::Place third_place = test::at(write("third", third));
  std::thread([&] {
    platform::LoadedFile mine, after;
    ASSERT_EQ(platform::load_regular_file(third_place, mine).status, platform::LoadStatus::loaded);
    held = platform::LoadedFile{};  // the first thread's buffer, not this one's
    ASSERT_EQ(platform::load_regular_file(test::at(box_.root / "second"), after).status, platform::LoadStatus::loaded);
    EXPECT_EQ(std::string(mine.content().begin(), mine.content().end()), third);
    EXPECT_EQ(std::string(after.content().begin(), after.content().end()), second);
  }).join();
  EXPECT_EQ(std::string(next.content().begin(), next.content().end()), second);
}

TEST_F(PlatformFiles, LoadRefusesWhatIsNotARegularFile) {
  platform::LoadedFile file;
  const platform::LoadResult missing = platform::load_regular_file(test::at(box_.root / "missing"), file);
  EXPECT_EQ(missing.status, platform::LoadStatus::unreadable);
  EXPECT_EQ(missing.system_message, platform::missing_file_message()) << "in the system's words";
  EXPECT_FALSE(missing.system_message.empty());
  EXPECT_EQ(platform::load_regular_file(test::at(box_.root), file).status, platform::LoadStatus::not_regular_file);
  EXPECT_EQ(file.size, 0u);
}

TEST_F(PlatformFiles, MovesWithoutReplacing) {
  const fs::path from = write("a", "first");
  const fs::path taken = write("b", "second");
  EXPECT_EQ(platform::move_without_replacing(test::at(from), test::at(taken), loaded(from)).status,
            platform::MoveStatus::target_exists);
  EXPECT_EQ(read(from), "first");
  EXPECT_EQ(read(taken), "second");

  fs::create_directory(box_.root / "sub");
  const fs::path to = box_.root / "sub" / "c";
  EXPECT_EQ(platform::move_without_replacing(test::at(from), test::at(to), loaded(from)).status,
            platform::MoveStatus::moved);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read(to), "first");

  // An existing folder of that name is not replaced either.
  EXPECT_EQ(platform::move_without_replacing(test::at(to), test::at(box_.root / "sub"), loaded(to)).status,
            platform::MoveStatus::target_exists);
  EXPECT_EQ(read(to), "first");

  // A failure other than a taken name comes with the system's words for it.
  const platform::MoveResult missing = platform::move_without_replacing(test::at(box_.root / "gone"), test::at(to), {});
  EXPECT_EQ(missing.status, platform::MoveStatus::failed);
  EXPECT_FALSE(missing.system_message.empty());
}

TEST_F(PlatformFiles, NameGivenToAnotherFileSinceTheLoadIsLeftAlone) {
  const fs::path from = write("a", "loaded");
  const platform::FileIdentity identity = loaded(from);
  fs::rename(write("newer", "newer"), from);
  const platform::MoveResult refused =
      platform::move_without_replacing(test::at(from), test::at(box_.root / "b"), identity);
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
  EXPECT_EQ(platform::move_without_replacing(test::at(from), test::at(taken), loaded(from)).status,
            platform::MoveStatus::target_exists);
  EXPECT_EQ(read(from), "first");
  EXPECT_EQ(read(taken), "second");

  const fs::path to = other_volume / "moved";
  EXPECT_EQ(platform::move_without_replacing(test::at(from), test::at(to), loaded(from)).status,
            platform::MoveStatus::moved);
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read(to), "first");
}

// Compared in blocks: files of several blocks that differ only in their
// last byte are told apart, as are files of one size with other bytes; a
// folder holds no bytes to compare.
TEST_F(PlatformFiles, SameBytesOnlyForRegularFilesThatHoldExactlyTheSameBytes) {
  const std::string large((300u << 10) + 7, 'x');
  struct Case {
    const char* name;
    std::string first, second;
    bool same;
  } const cases[] = {
      {"a copy", "CWS tail", "CWS tail", true},
      {"both empty", "", "", true},
      {"same size, other bytes", "CWS", "CWX", false},
      {"one a start of the other", "CWS", "CWS tail", false},
      {"a copy of several blocks", large, large, true},
      {"several blocks, the last byte other", large, large.substr(0, large.size() - 1) + "y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::same_bytes(test::at(write("first", c.first)), test::at(write("second", c.second))), c.same);
  }
  const fs::path file = write("file", "CWS");
  fs::create_directories(box_.root / "folder");
  EXPECT_FALSE(platform::same_bytes(test::at(file), test::at(box_.root / "folder")));
  EXPECT_FALSE(platform::same_bytes(test::at(box_.root / "folder"), test::at(box_.root / "folder")));
  EXPECT_FALSE(platform::same_bytes(test::at(file), test::at(box_.root / "missing")));
  // A second name of the file, or a link to it, is no copy of its bytes:
  // deleting the file as a duplicate would lose it.
  fs::create_hard_link(file, box_.root / "second-name");
  EXPECT_FALSE(platform::same_bytes(test::at(file), test::at(box_.root / "second-name")));
  std::error_code no_links;
  fs::create_symlink(file, box_.root / "link", no_links);
  if (!no_links) {
    EXPECT_FALSE(platform::same_bytes(test::at(file), test::at(box_.root / "link")));
  }
  const fs::path copy = write("copy", "CWS");
  fs::create_symlink(copy, box_.root / "link-to-a-copy", no_links);
  if (!no_links) {
    EXPECT_FALSE(platform::same_bytes(test::at(file), test::at(box_.root / "link-to-a-copy")));
  }
}

TEST_F(PlatformFiles, ListsAFolderSortedWithTheKindAndIdentityOfEachEntry) {
  write("b", "12345");
  write("a", "");
  write("c/inside", "x");
  fs::create_hard_link(box_.root / "a", box_.root / "a2");

  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::list_folder(test::walked_folder(box_.root), entries));
  std::vector<platform::NativeString> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  ASSERT_EQ(names, (std::vector<platform::NativeString>{test::native("a"), test::native("a2"), test::native("b"),
                                                        test::native("c")}));
  const platform::FolderEntry& a = entries[0];
  const platform::FolderEntry& a2 = entries[1];
  const platform::FolderEntry& b = entries[2];
  const platform::FolderEntry& c = entries[3];
  EXPECT_EQ(a.kind, platform::EntryKind::regular_file);
  EXPECT_EQ(c.kind, platform::EntryKind::folder);
  EXPECT_EQ(b.size, 5u);
  EXPECT_EQ(a.identity, a2.identity);  // two names of one file
  EXPECT_NE(a.identity, b.identity);

  // The identity a listing gives is the one status_of gives.
  const auto a_status = platform::status_of((box_.root / "a").c_str());
  ASSERT_TRUE(a_status);
  EXPECT_EQ(a_status->identity, a.identity);
  EXPECT_EQ(a_status->kind, platform::EntryKind::regular_file);
  std::vector<platform::FolderEntry> above;
  ASSERT_TRUE(platform::list_folder(test::walked_folder(box_.root.parent_path()), above));
  const auto listed = std::find_if(above.begin(), above.end(),
                                   [&](const auto& entry) { return entry.name == box_.root.filename().native(); });
  ASSERT_NE(listed, above.end());
  const auto folder_status = platform::status_of(box_.root.c_str());
  ASSERT_TRUE(folder_status);
  EXPECT_EQ(folder_status->identity, listed->identity);
  EXPECT_EQ(folder_status->kind, platform::EntryKind::folder);
}

TEST_F(PlatformFiles, ListingMarksNamesStartingWithADotHidden) {
  write(".file", "x");
  write(".folder/inside", "x");
  write("visible", "x");
  write("not.hidden", "x");
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::list_folder(test::walked_folder(box_.root), entries));
  std::vector<std::pair<platform::NativeString, bool>> hidden;
  for (const auto& entry : entries) hidden.emplace_back(entry.name, entry.hidden);
  EXPECT_EQ(hidden, (std::vector<std::pair<platform::NativeString, bool>>{{test::native(".file"), true},
                                                                          {test::native(".folder"), true},
                                                                          {test::native("not.hidden"), false},
                                                                          {test::native("visible"), false}}));
}

TEST_F(PlatformFiles, ListingFailsForWhatIsNoFolder) {
  std::vector<platform::FolderEntry> entries;
  for (const fs::path& path : {box_.root / "missing", write("file", "x")}) {
    std::string problem;
    EXPECT_FALSE(platform::list_folder(test::walked_folder(path), entries, &problem)) << path;
    EXPECT_FALSE(problem.empty()) << "the system's words for " << path;
  }
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(platform::status_of((box_.root / "missing").c_str()));
}

// A folder argument that is a link is listed as the folder it leads to; a
// folder the walk saw is refused once a link stands at its name, and so is
// one that another folder has taken the name of.
TEST_F(PlatformFiles, ListingFollowsALinkOnlyForTheFolderArgument) {
  write("folder/inside", "x");
  write("other/elsewhere", "x");
  std::error_code error;
  fs::create_directory_symlink(box_.root / "folder", box_.root / "link", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::list_folder(test::walked_folder(box_.root / "link"), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, test::native("inside"));

  const platform::FolderRef root = test::walked_folder(box_.root);
  const auto inner = [&](const char* name, const fs::path& listed_as) {
    return std::make_shared<const platform::FolderTrail>(platform::FolderTrail{
        root, test::native(name), (box_.root / name).native(), platform::status_of(listed_as.c_str())->identity});
  };
  EXPECT_FALSE(platform::list_folder(inner("link", box_.root / "folder"), entries));
  EXPECT_FALSE(platform::list_folder(inner("other", box_.root / "folder"), entries));
  ASSERT_TRUE(platform::list_folder(inner("folder", box_.root / "folder"), entries));
  EXPECT_EQ(entries.size(), 1u);
}

TEST(PlatformPaths, JoinPutsOneSeparatorBetween) {
  // The standard library's own join gives the expected text, so the result for a bare C: may
  // differ between platforms. On POSIX, dir and dir/ both give dir/x, and / gives /x without a
  // doubled separator.
  for (const char* folder : {"dir", "dir/", "/", "C:"}) {
    EXPECT_EQ(platform::join_path(test::native(folder), test::native("x")), (fs::path(folder) / "x").native())
        << folder;
  }
}

TEST(PlatformMachine, HasProcessorsAndMemory) {
  EXPECT_GE(platform::processor_count(), 1u);
  // Only a lower bound that a real machine passes: 64u << 20 is 67108864 bytes, or 64 MiB.
  EXPECT_GT(platform::physical_memory(), 64u << 20);
}

TEST_F(PlatformFiles, ExecutableFolderHoldsTheTestProgram) {
  const fs::path folder = platform::executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_directory(folder));
  // A path has no filename part when it ends in a separator, so a file name can be appended to
  // this one directly.
  EXPECT_FALSE(folder.has_filename());  // ends with its separator
}

}  // namespace
}  // namespace firmname
