// The recursive walk on real folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_text.h"
#include "walk_fixture.h"

namespace firmname {
namespace {

namespace fs = std::filesystem;

using Walk = test::WalkTest;

TEST_F(Walk, TakesEveryFileDepthFirstInCodePointOrderAtEachLevel) {
  // U+FF21 (one UTF-16 unit) comes before U+1F600 (two) in code point
  // order, as in UTF-8 byte order, though not in UTF-16 unit order.
  for (const char* name :
       {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "\xC3\xA9", "b.txt", "b/d/e", "b/c", "a.txt", "a", "B1"}) {
    box_.write(test::native_from_utf8(name), "x");
  }
  fs::create_directories(box_.root / "b" / "empty");
  fs::create_directories(box_.root / "empty");
  EXPECT_EQ(walk(box_.root), (std::vector<std::string>{"B1", "a", "a.txt", "b/c", "b/d/e", "b.txt", "\xC3\xA9",
                                                       "\xEF\xBC\xA1", "\xF0\x9F\x98\x80"}));
}

TEST_F(Walk, ItemsCarryTheSizeListed) {
  box_.write("sub/f", "12345");
  std::vector<WalkItem> items;
  walk_folder(box_.root.c_str(), platform::status_of(box_.root.c_str())->identity, HiddenEntries::skipped, seen_,
              items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].size, 5u);
  EXPECT_EQ(items[0].problem, WalkProblem::none);
}

TEST_F(Walk, EachFileIsTakenOnceHoweverManyWaysLeadToIt) {
  box_.write("a", "x");
  box_.write("sub/b", "x");
  fs::create_hard_link(box_.root / "a", box_.root / "sub" / "second-name-of-a");
  EXPECT_EQ(walk(box_.root), (std::vector<std::string>{"a", "sub/b"}));
  EXPECT_EQ(walk(box_.root / "sub"), std::vector<std::string>{});  // walked again in the same run
}

// Names that start with "." are hidden: a version control system's folder
// and its files are passed over, unless the run asks for them. A folder
// given to the walk is walked whatever its name.
TEST_F(Walk, HiddenFilesAndFoldersArePassedOverUnlessAsked) {
  for (const char* name : {".svn/pristine/ab/abc.svn-base", ".git/HEAD", ".hidden", "a", "sub/.cache/f", "sub/b",
                           "sub/..two dots", "sub/x.y"}) {
    box_.write(name, "x");
  }
  EXPECT_EQ(walk(box_.root), (std::vector<std::string>{"a", "sub/b", "sub/x.y"}));
  seen_.clear();
  EXPECT_EQ(walk(box_.root, HiddenEntries::walked),
            (std::vector<std::string>{".git/HEAD", ".hidden", ".svn/pristine/ab/abc.svn-base", "a", "sub/..two dots",
                                      "sub/.cache/f", "sub/b", "sub/x.y"}));
  seen_.clear();
  EXPECT_EQ(walk(box_.root / ".svn"), std::vector<std::string>{".svn/pristine/ab/abc.svn-base"});
}

TEST_F(Walk, FolderThatCannotBeListedIsAnItemOfItsOwn) {
  EXPECT_EQ(walk(box_.root / "missing"), std::vector<std::string>{"missing: unreadable"});
  EXPECT_FALSE(items_.front().problem_message.empty()) << "the listing's error, in the system's words";
}

}  // namespace
}  // namespace firmname
