// The walk on POSIX, where a test can make links, FIFOs, folders nobody may
// read and bind mounts.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "walk_fixture.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

using PosixWalk = test::WalkTest;

TEST_F(PosixWalk, LinksAndSpecialFilesAreNeitherFollowedNorTaken) {
  box_.write("tree/a", "x");
  box_.write("tree/sub/b", "x");
  box_.write("outside/c", "x");
  fs::create_directory_symlink("..", box_.root / "tree/sub/back");
  fs::create_directory_symlink("../outside", box_.root / "tree/elsewhere");
  fs::create_symlink("a", box_.root / "tree/link-to-a");
  fs::create_symlink("nowhere", box_.root / "tree/dangling");
  fs::create_symlink("self", box_.root / "tree/self");
  ASSERT_EQ(::mkfifo((box_.root / "tree/pipe").c_str(), 0600), 0);
  EXPECT_EQ(walk(box_.root / "tree"), (std::vector<std::string>{"tree/a", "tree/sub/b"}));
}

TEST_F(PosixWalk, FolderNamedByALinkIsWalked) {
  box_.write("tree/a", "x");
  fs::create_directory_symlink("tree", box_.root / "link");
  EXPECT_EQ(walk(box_.root / "link"), std::vector<std::string>{"link/a"});
}

// The check runs in a child process, which drops root's right to read
// everything when it has it.
TEST_F(PosixWalk, FolderThatCannotBeReadIsReportedAndTheWalkGoesOn) {
  box_.write("tree/a", "x");
  box_.write("tree/locked/hidden", "x");
  box_.write("tree/z", "x");
  fs::permissions(box_.root, fs::perms::all);  // the way in, for whoever runs the walk
  fs::permissions(box_.root / "tree", fs::perms::all);
  fs::permissions(box_.root / "tree/locked", fs::perms::none);
  const auto walk_as_another_user = [&] {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      std::_Exit(2);
    }
    const std::vector<std::string> expected{"tree/a", "tree/locked: unreadable", "tree/z"};
    if (walk(box_.root / "tree") != expected) std::_Exit(1);
    std::_Exit(items_[1].problem_message == std::strerror(EACCES) ? 0 : 3);  // the listing's error
  };
  EXPECT_EXIT(walk_as_another_user(), ::testing::ExitedWithCode(0), "");
  // Listed, but not searched: each entry is reported, with why.
  fs::permissions(box_.root / "tree/locked", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto walk_unsearchable = [&] {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      std::_Exit(2);
    }
    const std::vector<std::string> expected{"tree/a", "tree/locked/hidden: unreadable", "tree/z"};
    if (walk(box_.root / "tree") != expected) std::_Exit(1);
    std::_Exit(items_[1].problem_message == std::strerror(EACCES) ? 0 : 3);
  };
  EXPECT_EXIT(walk_unsearchable(), ::testing::ExitedWithCode(0), "");
  fs::permissions(box_.root / "tree/locked", fs::perms::owner_all);
}

// A folder mounted inside itself leads back to itself: the walk reports the
// loop and takes each file once.
TEST_F(PosixWalk, FolderThatLeadsBackIntoItselfIsALoop) {
  box_.write("tree/a", "x");
  box_.write("tree/sub/inner/b", "x");
  const fs::path inner = box_.root / "tree/sub/inner";
  if (::mount((box_.root / "tree").c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mounts are not allowed here";
  }
  const auto result = walk(box_.root / "tree");
  ::umount(inner.c_str());
  EXPECT_EQ(result, (std::vector<std::string>{"tree/a", "tree/sub/inner: loop"}));
}

}  // namespace
}  // namespace firmname
