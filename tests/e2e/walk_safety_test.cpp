// End-to-end cases of a recursive run over a tree that another user owns
// and changes while the run goes: a folder or a file swapped for a link
// after the walk listed it, folders that may be listed and not searched, a
// low limit of open files and a very deep tree. The swaps happen at a
// controlled point, when the tool loads the first file of the walk: the
// Linux tool runs with fault_shim.cpp preloaded, the Windows tool as its
// test build with the seam (windows_fault_seam.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/packages.h"
#include "harness.h"
#include "platform/files.h"
#include "windows_fault_seam.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;

// The point where the walk has listed the whole tree and the run loads its
// first file: its first bytes are read.
std::string first_load() { return "read"; }

const std::string kMovie = "CWS";
const std::string kPackage = fixtures::timestamped_b("230102 0304 Update\0"s);

class WalkSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!(tool_is_windows_build() ? has_windows_fault_seam() : has_fault_shim())) {
      GTEST_SKIP() << "no fault shim or seam for this build";
    }
    fs::create_directories(box_.root / "cwd");
    fs::create_directories(box_.root / "side");
  }
  fs::path at(const std::string& relative) const { return box_.root / relative; }
  // Runs the tool from cwd/ with the shim's `rules`, and checks that each acted.
  ToolRun run_with(const std::vector<std::string>& rules, const std::vector<std::string>& arguments) {
    std::string faults;
    for (const std::string& rule : rules) faults += (faults.empty() ? "" : ";") + rule;
    const fs::path log = box_.root / "fault.log";
    const ToolRun run = run_command(
        tool_is_windows_build() ? with_windows_faults(faults, log) : with_faults(faults, log), at("cwd"), arguments);
    EXPECT_EQ(rules_that_acted(log), all_rules_acted(rules.size())) << "not every fault came";
    fs::remove(log);
    return run;
  }

  Sandbox box_;
};

// After the walk listed tree/z, its owner puts a link to outside/, whose
// files have the same names, in its place. The run goes on in the folder it
// listed, wherever that is now, and never touches outside/. On Windows the
// folder is held, so the owner cannot move it at all.
TEST_F(WalkSafety, FolderSwappedForALinkAfterTheListingLeadsNowhereElse) {
  const bool held = tool_is_windows_build();
  const std::string listed = held ? "z" : "z-listed";
  struct Case {
    std::vector<std::string> options;
    bool in_place;
  } const cases[] = {{{"--in-place"}, true}, {{"--into", "../cwd"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    box_.write("tree/a", kMovie);
    box_.write("tree/z/movie", kMovie);
    box_.write("tree/z/update", kPackage);
    box_.write("outside/movie", kMovie);
    box_.write("outside/update", kPackage);
    fs::create_directory_symlink(at("outside"), at("side/link"));
    const Tree outside = snapshot(at("outside"));

    std::vector<std::string> arguments = {"-j1", "-r", "-v"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("../tree");
    const ToolRun run =
        run_with({first_load() + " rename " + at("tree/z").string() + " -> " + at("tree/z-listed").string(),
                  first_load() + " rename " + at("side/link").string() + " -> " + at("tree/z").string()},
                 arguments);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(snapshot(at("outside")), outside);
    Tree expected = {
        {"a.swf", describe_file(kMovie)}, {listed, "folder"}, {listed + "/movie.swf", describe_file(kMovie)}};
    if (!held) expected["z"] = "link to " + at("outside").string();
    if (c.in_place) {
      expected[listed + "/" + kUpdateName] = describe_file(kPackage);
    } else {
      EXPECT_EQ(snapshot(at("cwd")), (Tree{{kUpdateName, describe_file(kPackage)}}));
    }
    EXPECT_EQ(snapshot(at("tree")), expected);
    fs::remove_all(at("tree"));
    fs::remove_all(at("outside"));
    fs::remove_all(at("cwd"));
    fs::remove_all(at("side"));
    fs::create_directories(at("cwd"));
    fs::create_directories(at("side"));
  }
}

// After the walk listed tree/b, a link to a file the tree's owner may not
// read is put at its name: the link is neither followed nor renamed, so the
// file's content does not become a name the owner can read.
TEST_F(WalkSafety, FileSwappedForALinkAfterTheListingIsNotFollowed) {
  box_.write("tree/a", kMovie);
  box_.write("tree/b", kMovie);
  const fs::path secret = box_.write("secret/private", fixtures::timestamped_b("230102 0304 Secret\0"s));
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(secret, at("side/link"));
  const Tree secrets = snapshot(at("secret"));

  const ToolRun run = run_with({first_load() + " rename " + at("side/link").string() + " -> " + at("tree/b").string()},
                               {"-j1", "-r", "-v", "--in-place", "../tree"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(with_slashes(run.standard_output), "../tree/a -> ../tree/a.swf\n");
  EXPECT_EQ(with_slashes(run.standard_error),
            "firmname: ../tree/b: cannot be read: " + std::string(platform::kNotTheFileListed) +
                "\n1 renamed, 0 left alone, 1 failed\n");
  if (tool_is_windows_build()) {
    // A Windows program that renames a link under wine moves the file it
    // leads to: there the secret itself takes the name, and is left alone
    // as well, as a file the listing did not see.
    EXPECT_EQ(snapshot(at("tree")), (Tree{{"a.swf", describe_file(kMovie)}, {"b", secrets.at("private")}}));
    return;
  }
  EXPECT_EQ(snapshot(at("tree")), (Tree{{"a.swf", describe_file(kMovie)}, {"b", "link to " + secret.string()}}));
  EXPECT_EQ(snapshot(at("secret")), secrets);
}

// A chain of `depth` folders "d" below `root`, made and taken apart one
// level at a time: its paths are longer than any path the system resolves.
class DeepFolders {
 public:
  DeepFolders(const fs::path& root, int depth) : root_(root), depth_(depth) {
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && folder >= 0; ++level) {
      ::mkdirat(folder, "d", 0755);
      const int inner = ::openat(folder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(folder);
      folder = inner;
    }
    bottom_ = folder;
  }
  // Taken apart from the top, one level a step: the folder below the first
  // comes up in its place.
  ~DeepFolders() {
    if (bottom_ >= 0) ::close(bottom_);
    const int root = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (::renameat(root, "d/d", root, "up") == 0) {
      ::unlinkat(root, "d", AT_REMOVEDIR);
      ::renameat(root, "up", root, "d");
    }
    const int last = ::openat(root, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const char* name : kNames) ::unlinkat(last, name, 0);
    ::close(last);
    ::unlinkat(root, "d", AT_REMOVEDIR);
    ::close(root);
  }
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;

  void write(const char* name, const std::string& content) const {
    const int fd = ::openat(bottom_, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
  }
  // The names in the deepest folder.
  std::vector<std::string> bottom_names() const {
    std::vector<std::string> names;
    for (const char* name : kNames) {
      struct stat status;
      if (::fstatat(bottom_, name, &status, AT_SYMLINK_NOFOLLOW) == 0) names.push_back(name);
    }
    return names;
  }
  // The path of a file in the deepest folder, from the working folder.
  std::string shown(const std::string& from, const std::string& name) const {
    std::string path = from;
    for (int level = 0; level < depth_; ++level) path += "/d";
    return path + "/" + name;
  }

  static constexpr const char* kNames[] = {"movie", "movie.swf", "update"};

 private:
  fs::path root_;
  int depth_;
  int bottom_ = -1;
};

// A tree of 5,000 levels is walked whole, each file reached through its
// folder, though no path of its deep files can be resolved: a name from the
// content moves the file out into the folder --into names, and one built
// from its path is too long.
TEST(DeepTree, FilesFiveThousandLevelsDownAreReachedThroughTheirFolders) {
  if (tool_is_windows_build()) GTEST_SKIP() << "Windows paths have a limit of their own";
  Sandbox box;
  box.write("in/top", kMovie);
  fs::create_directories(box.root / "cwd");
  const DeepFolders deep(box.root / "in", 5000);
  deep.write("movie", kMovie);
  deep.write("update", kPackage);

  const ToolRun run = run_tool(box.root / "cwd", {"-r", "-v", "--into", ".", "../in"});
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, deep.shown("../in", "movie") + ": left alone: new name too long\n" +
                                     deep.shown("../in", "update") + " -> ./" + kUpdateName +
                                     "\n../in/top -> ../in/top.swf\n");
  EXPECT_EQ(deep.bottom_names(), std::vector<std::string>{"movie"});
  EXPECT_EQ(snapshot(box.root / "cwd"), (Tree{{kUpdateName, describe_file(kPackage)}}));
  EXPECT_TRUE(fs::exists(box.root / "in/top.swf"));
}

}  // namespace
}  // namespace firmname::e2e
