// End-to-end cases of folders and many files: a recursive run over a nested
// tree of every kind, where files named from their content go, hidden files
// and folders, the same outcome for any number of jobs, folders the walk
// cannot enter, and the progress line. Runs with the same tool command as e2e_test.cpp (so also
// against firmname.exe). Every run starts in cwd/ and names the tree ../in.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "fixtures/packages.h"
#include "harness.h"
#include "json_lines.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;
using namespace fixtures;

// One file of a tree below in/.
struct TreeFile {
  std::string path;
  std::string content;
  std::string new_name = {};  // its file name after the run; "" = keeps its name
  bool content_named = false;
  std::string reason = {};  // why it keeps its name
};

const std::string kSameName = "230102 0304 Same.DB2010_CID29_RED";

// Every kind, at several depths, in the order a walk takes them: the entries
// of each folder in byte order of their names, a subfolder where its name
// falls. The last three want the same name, wherever names from the
// content go: the first in that order gets it, a copy of it is left alone
// as a duplicate, and other bytes find the target taken.
const std::vector<TreeFile>& nested_tree() {
  static const std::vector<TreeFile> files = {
      {"a/b/bundle", "PK\x03\x04"s, "bundle.zip"},
      {"a/b/stamp", timestamped_b("230102 0304 Update\0"s), "230102 0304 Update.DB2010_CID29_RED", true},
      {"a/movie", "CWS", "movie.swf"},
      {"a/notes", "\xEF\xBB\xBFtext", "", false, "UTF-8 text"},
      {"a/script", ";c\r\nbegin;x", "script.txt"},
      {"c/archive", archive_b(kDescriptor), "K1_R1A_42_EN.DB2012_CID3_BROWN.sfa", true},
      {"c/d/e/deep", "CWS", "deep.swf"},
      {"c/done.swf", "CWS", "", false, "already named"},
      {"c/image", image_b(), "image.DB2010_CID29_RED.ssw"},
      {"c/unknown", "\x00\x01"s, "", false, "not recognised"},
      {"stamp-a", timestamped_a("2023-01-02 03:04:05 R1A\0"s), "230102 0304 05 R1A.DB3150_CID52_BLUE_SERVICE", true},
      {"x/dup", timestamped_b("230102 0304 Same\0"s), kSameName, true},
      {"x/dup2", timestamped_b("230102 0304 Same\0"s), "", false, "duplicate"},
      {"x/other", timestamped_b("230102 0304 Same\0other"s), "", false, "target exists"},
  };
  return files;
}
const std::string kNestedTreeSummary = "9 renamed, 4 left alone, 1 failed\n";

// `prefix` and the number, as text.
std::string numbered(std::string prefix, int number) { return prefix.append(std::to_string(number)); }

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// Where a file named from its content goes: a folder (with its "/"), or
// nothing for the file's own folder.
using ContentFolder = std::optional<std::string>;

// Writes the files into box/in/, makes box/cwd/ and returns the tree.
Tree lay_out(const Sandbox& box, const std::vector<TreeFile>& files) {
  fs::create_directories(box.root / "cwd");
  for (const TreeFile& file : files) box.write("in/" + file.path, file.content);
  return snapshot(box.root);
}

// The tree after a run, `content_folder` from the sandbox root.
Tree tree_after(Tree tree, const std::vector<TreeFile>& files, const ContentFolder& content_folder) {
  for (const TreeFile& file : files) {
    if (file.new_name.empty()) continue;
    const std::string from = "in/" + file.path;
    tree[(file.content_named ? content_folder.value_or(folder_of(from)) : folder_of(from)) + file.new_name] =
        tree.at(from);
    tree.erase(from);
  }
  return tree;
}

// A file that could not be handled, which the run says on standard error.
bool fails(const TreeFile& file) {
  return file.reason == "target exists" || file.reason == "cannot be read" || file.reason == "folder loop";
}

// The verbose lines of the run on standard output, `content_folder` as the
// run's new paths show it.
std::string verbose_lines(const std::vector<TreeFile>& files, const ContentFolder& content_folder,
                          const std::string& suffix = "") {
  std::string lines;
  for (const TreeFile& file : files) {
    const std::string from = "../in/" + file.path;
    if (fails(file)) continue;
    if (file.reason == "duplicate") {
      lines += from + ": left alone: duplicate of " + content_folder.value_or(folder_of(from)) + kSameName + "\n";
      continue;
    }
    if (file.new_name.empty()) {
      lines += from + ": left alone: " + file.reason + "\n";
      continue;
    }
    const std::string folder = file.content_named ? content_folder.value_or(folder_of(from)) : folder_of(from);
    lines += from + " -> " + folder + file.new_name + suffix + "\n";
  }
  return lines;
}

// The lines of the files that could not be handled, on standard error;
// `system_message` after a reason of its own (Linux's words).
std::string failure_lines(const std::vector<TreeFile>& files, const std::string& system_message = "") {
  std::string lines;
  for (const TreeFile& file : files) {
    if (!fails(file)) continue;
    lines += "firmname: ../in/" + file.path + ": " + file.reason;
    if (file.reason == "cannot be read") lines += ": " + system_message;
    lines += "\n";
  }
  return lines;
}

ToolRun run_in(const Sandbox& box, const std::vector<std::string>& arguments) {
  return run_tool(box.root / "cwd", arguments);
}

TEST(Folders, RecursiveRunTakesEveryFileOfTheTreeInWalkOrder) {
  Sandbox box;
  const auto& files = nested_tree();
  const Tree before = lay_out(box, files);
  const ToolRun result = run_in(box, {"-r", "--json", "../in"});
  EXPECT_EQ(result.exit_code, 1) << "a file wanted a name another one took";
  EXPECT_EQ(result.standard_error, "") << "no summary with --json alone, no progress off a terminal";
  const auto lines = parse_json_lines(result.standard_output);
  ASSERT_TRUE(lines) << result.standard_output;
  ASSERT_EQ(lines->size(), files.size()) << result.standard_output;
  for (std::size_t k = 0; k < files.size(); ++k) {
    JsonObject line = (*lines)[k];
    const TreeFile& file = files[k];
    EXPECT_EQ(with_slashes(line["path"].value_or("")), "../in/" + file.path);
    EXPECT_EQ(line["outcome"], !file.new_name.empty()           ? "renamed"
                               : file.reason == "target exists" ? "failed"
                                                                : "left alone")
        << file.path;
  }
  EXPECT_EQ(snapshot(box.root), tree_after(before, files, std::nullopt)) << "every file stays in its folder";
}

// A recursive run leaves every file in the tree: in its own folder by
// default, or in the folder --into names (which may be the working folder).
TEST(Folders, FilesNamedFromTheirContentGoWhereTheOptionsSay) {
  struct Case {
    std::vector<std::string> options;
    ContentFolder content_folder;  // from the sandbox root
    ContentFolder printed_folder;  // as the new paths show it
  } const cases[] = {
      {{"-r", "-v"}, std::nullopt, std::nullopt},  // the default: each in its own folder
      {{"-r", "-v", "--in-place"}, std::nullopt, std::nullopt},
      {{"-rv", "--into", "../out"}, "out/", "../out/"},
      {{"-rv", "--into=../out/"}, "out/", "../out/"},
      {{"-rv", "--into", "."}, "cwd/", "./"},  // collected in the working folder
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& option : c.options) shown += option + " ";
    SCOPED_TRACE(shown);
    Sandbox box;
    fs::create_directories(box.root / "out");
    const Tree before = lay_out(box, nested_tree());
    std::vector<std::string> arguments = c.options;
    arguments.push_back("../in");
    const ToolRun result = run_in(box, arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(with_slashes(result.standard_output), verbose_lines(nested_tree(), c.printed_folder));
    EXPECT_EQ(with_slashes(result.standard_error), failure_lines(nested_tree()) + kNestedTreeSummary);
    EXPECT_EQ(snapshot(box.root), tree_after(before, nested_tree(), c.content_folder));
  }
}

TEST(Folders, SecondRunFindsEveryFileNamed) {
  Sandbox box;
  lay_out(box, nested_tree());
  run_in(box, {"-r", "-v", "../in"});  // -v: a silent status 1 is run again under wine
  const Tree named = snapshot(box.root);
  const ToolRun second = run_in(box, {"-r", "--in-place", "-v", "../in"});
  EXPECT_EQ(with_slashes(second.standard_error), failure_lines(nested_tree()) + "0 renamed, 13 left alone, 1 failed\n")
      << second.standard_output;
  EXPECT_EQ(snapshot(box.root), named);
}

// Without -r a file argument named from its content goes into the working
// folder, as ever. With -r every file of the run stays in its own folder,
// a file argument given beside a folder too, unless --into says where.
TEST(Folders, FileArgumentsGoIntoTheWorkingFolderOnlyWithoutRecursion) {
  const std::vector<TreeFile> files = {
      {"a/movie", "CWS", "movie.swf"},
      {"a/update", timestamped_b("230102 0304 Update\0"s), kUpdateName, true},
      {"b/stamp", timestamped_a("2023-01-02 03:04:05 R1A\0"s), "230102 0304 05 R1A.DB3150_CID52_BLUE_SERVICE", true},
  };
  struct Case {
    std::vector<std::string> arguments;
    ContentFolder content_folder;  // from the sandbox root
    ContentFolder printed_folder;  // as the new paths show it
  } const cases[] = {
      {{"-v", "../in/a/movie", "../in/a/update", "../in/b/stamp"}, "cwd/", ""},
      {{"-r", "-v", "../in/a/movie", "../in/a/update", "../in/b"}, std::nullopt, std::nullopt},
      {{"-r", "-v", "--into", ".", "../in/a/movie", "../in/a/update", "../in/b"}, "cwd/", "./"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    Sandbox box;
    const Tree before = lay_out(box, files);
    const ToolRun result = run_in(box, c.arguments);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(with_slashes(result.standard_output), verbose_lines(files, c.printed_folder));
    EXPECT_EQ(result.standard_error, "3 renamed, 0 left alone, 0 failed\n");
    EXPECT_EQ(snapshot(box.root), tree_after(before, files, c.content_folder));
  }
}

// Gives the file or folder at `path` (from the sandbox root) the Windows
// attribute `flag` ("+h" or "+s") with wine's own attrib, in the tool's wine
// prefix; false when it did not take (wine keeps the attributes in extended
// attributes, which a file system may not have).
bool set_windows_attribute(const Sandbox& box, std::string path, const std::string& flag) {
  std::vector<std::string> attrib = tool_command();
  attrib.back() = "attrib";
  std::replace(path.begin(), path.end(), '/', '\\');
  if (run_command(attrib, box.root, {flag, path}).exit_code != 0) return false;
  // "A   H        Z:\...": the attributes, then the full path.
  const std::string shown = run_command(attrib, box.root, {path}).standard_output;
  const std::size_t drive = shown.find(":\\");
  return drive != std::string::npos &&
         shown.substr(0, drive).find(static_cast<char>(std::toupper(static_cast<unsigned char>(flag[1])))) !=
             std::string::npos;
}

// A walk passes over hidden files and folders, those whose names start with
// "." and, for the Windows build, those with the hidden or system attribute:
// a working copy's own folders (.svn, .git) are left as they are. With
// --hidden it walks them too; an argument is taken whatever its name, though
// what is hidden inside it is still passed over.
TEST(Folders, HiddenFilesAndFoldersAreSkippedUnlessAsked) {
  // Every file of the tree, in the order of a walk that takes them all.
  const std::vector<TreeFile> files = {
      {".git/objects/pack", timestamped_b("230102 0304 Update\0"s), kUpdateName, true},
      {".hidden", "CWS", ".hidden.swf"},
      {".svn/pristine/ab/abc.svn-base", "PK\x03\x04"s, "abc.svn-base.zip"},
      {"a/.cache/.lock", "CWS", ".lock.swf"},
      {"a/.cache/movie", "CWS", "movie.swf"},
      {"a/movie", "CWS", "movie.swf"},
      {"attr-hidden", "CWS", "attr-hidden.swf"},
      {"attr-system/movie", "CWS", "movie.swf"},
      {"update", timestamped_b("230102 0304 Update\0"s), kUpdateName, true},
  };
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> taken;  // below in/, in the order taken
  };
  for (const bool by_attribute : {false, true}) {
    if (by_attribute && !tool_is_windows_build()) continue;  // Linux has no such attribute
    const std::vector<std::string> shown = {"a/movie", "attr-hidden", "attr-system/movie", "update"};
    const Case cases[] = {
        {{"-r", "-v", "../in"}, by_attribute ? std::vector<std::string>{"a/movie", "update"} : shown},
        {{"-r", "-v", "--hidden", "../in"},
         {".git/objects/pack", ".hidden", ".svn/pristine/ab/abc.svn-base", "a/.cache/.lock", "a/.cache/movie",
          "a/movie", "attr-hidden", "attr-system/movie", "update"}},
        {{"-r", "-v", "../in/.git", "../in/a/.cache", "../in/attr-system"},
         {".git/objects/pack", "a/.cache/movie", "attr-system/movie"}},
        {{"-v", "../in/.hidden", "../in/attr-hidden"}, {".hidden", "attr-hidden"}},
    };
    for (const Case& c : cases) {
      std::string trace = by_attribute ? "with attributes: " : "";
      for (const std::string& argument : c.arguments) trace += argument + " ";
      SCOPED_TRACE(trace);
      Sandbox box;
      const Tree laid_out = lay_out(box, files);
      if (by_attribute &&
          !(set_windows_attribute(box, "in/attr-hidden", "+h") && set_windows_attribute(box, "in/attr-system", "+s"))) {
        GTEST_SKIP() << "wine could not set the hidden and system attributes here";
      }
      std::vector<TreeFile> taken;
      for (const std::string& path : c.taken) {
        taken.push_back(
            *std::find_if(files.begin(), files.end(), [&](const TreeFile& file) { return file.path == path; }));
      }
      const ToolRun result = run_in(box, c.arguments);
      EXPECT_EQ(result.exit_code, 0) << result.output;
      EXPECT_EQ(with_slashes(result.standard_output), verbose_lines(taken, std::nullopt));
      EXPECT_EQ(result.standard_error, std::to_string(taken.size()) + " renamed, 0 left alone, 0 failed\n");
      EXPECT_EQ(snapshot(box.root), tree_after(laid_out, taken, std::nullopt));
    }
  }
}

// Files named from their content land in a folder the walk takes later (or
// has listed already); none is taken a second time. With few jobs the walk
// lists that folder only after the first files have been moved into it.
TEST(Folders, FilesTheRunRenamedAreNotVisitedAgain) {
  struct Case {
    std::string option;
    std::string content_folder;   // from the sandbox root
    bool another_volume = false;  // in/zz a volume of its own: the files moved there are copies
  } const cases[] = {{"--into=../in/zz", "in/zz/"}, {"--into=../in", "in/"}, {"--into=../in/zz", "in/zz/", true}};
  for (const Case& c : cases) {
    // Mounting needs root; and wine cannot open a folder that is a mount
    // point, which no Windows volume looks like anyway.
    if (c.another_volume && (!is_root() || tool_is_windows_build())) continue;
    for (const std::string jobs : {"-j1", "-j2", "-j8"}) {
      SCOPED_TRACE(c.option + " " + jobs + (c.another_volume ? " to another volume" : ""));
      Sandbox box;
      fs::create_directories(box.root / "in/zz");
      std::optional<TmpfsMount> volume;
      if (c.another_volume && !volume.emplace(box.root / "in/zz").mounted()) continue;
      const Tree before = lay_out(box, nested_tree());
      const ToolRun result = run_in(box, {"-r", "-v", jobs, c.option, "../in"});
      EXPECT_EQ(with_slashes(result.standard_error), failure_lines(nested_tree()) + kNestedTreeSummary)
          << result.standard_output;
      EXPECT_EQ(snapshot(box.root), tree_after(before, nested_tree(), c.content_folder));
    }
  }
}

// Many files that want few names, in many folders: whichever of them is
// decided first, the order of the walk says who gets a name, and which of
// the others are copies of what holds it (the archives all are; of the
// timestamped packages, some are).
std::vector<TreeFile> crowded_tree() {
  std::vector<TreeFile> files;
  for (int k = 0; k < 120; ++k) {
    const std::string name = numbered("f", k % 7) + numbered("/g", k % 3) + numbered("/file", k);
    switch (k % 4) {
      case 0:
        files.push_back({name, timestamped_b(numbered("230102 0304 Same ", k % 5) + "\0"s + std::string(k % 3, '.'))});
        break;
      case 1:
        files.push_back({name, archive_b(descriptor_with_phone(numbered("K", k % 6)))});
        break;
      case 2:
        files.push_back({name, "CWS"});
        break;
      default:
        files.push_back({name, std::string(1000 + k, 'x')});
        break;
    }
  }
  return files;
}

// Also where the process may hold only a dozen files open, fewer than the
// jobs asked for need.
TEST(Folders, AnyNumberOfJobsGivesTheSameTreeAndOutput) {
  const std::vector<TreeFile> files = crowded_tree();
  std::optional<Tree> first_tree;
  std::optional<ToolRun> first_run;
  const std::vector<std::string> kFewOpenFiles = {"prlimit", "--nofile=12"};
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> under = {};  // the command the tool runs under
  } const cases[] = {{{"-j", "1"}}, {{"-j8"}}, {{"--jobs=3"}}, {{"--jobs", "64"}}, {{"-j64"}, kFewOpenFiles}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back() + (c.under.empty() ? "" : " under " + c.under.back()));
    if (!c.under.empty() && tool_is_windows_build()) continue;  // no such limit to speak of
    Sandbox box;
    lay_out(box, files);
    std::vector<std::string> arguments = c.options;
    // Into one folder, so that many want one name.
    arguments.insert(arguments.end(), {"-rv", "--into", ".", "../in"});
    std::vector<std::string> command = c.under;
    command.insert(command.end(), tool_command().begin(), tool_command().end());
    const ToolRun run = run_command(command, box.root / "cwd", arguments);
    EXPECT_EQ(run.exit_code, 1) << "some files want a name taken already";
    if (!first_run) {
      first_run = run;
      first_tree = snapshot(box.root);
      continue;
    }
    EXPECT_EQ(run.standard_output, first_run->standard_output);
    EXPECT_EQ(run.standard_error, first_run->standard_error);
    EXPECT_EQ(snapshot(box.root), *first_tree);
  }
}

// A dry run says what the real run does, whatever the number of jobs: a
// name taken by an earlier file, a name an earlier file frees, and a file
// an earlier argument moves away included.
TEST(Folders, DryRunTellsWhatTheRealRunDoes) {
  struct Case {
    const char* name;
    std::vector<TreeFile> files;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"a crowded tree", crowded_tree(), {"-r", "-j8", "../in"}},
      {"a name an earlier file frees", {{"x.swf", "PK\x03\x04"}, {"x", "CWS"}}, {"-j8", "../in/x.swf", "../in/x"}},
      {"a file given twice", {{"a", "CWS"}}, {"-j8", "../in/a", "../in/a"}},
      {"a copy of what an earlier file would name, and other bytes",
       {{"p1", timestamped_b("230102 0304 Same\0"s)},
        {"p2", timestamped_b("230102 0304 Same\0"s)},
        {"p3", timestamped_b("230102 0304 Same\0other"s)}},
       {"-j8", "../in/p1", "../in/p2", "../in/p3"}},
  };
  for (const Case& run_case : cases) {
    SCOPED_TRACE(run_case.name);
    Sandbox box;
    const Tree before = lay_out(box, run_case.files);
    std::vector<std::string> dry_run = {"-n"}, real_run = {"-v"};
    dry_run.insert(dry_run.end(), run_case.arguments.begin(), run_case.arguments.end());
    real_run.insert(real_run.end(), run_case.arguments.begin(), run_case.arguments.end());
    const ToolRun dry = run_in(box, dry_run);
    EXPECT_EQ(snapshot(box.root), before);
    const ToolRun real = run_in(box, real_run);
    std::string dry_as_real = dry.standard_output;
    for (std::size_t at; (at = dry_as_real.find(" (dry run)")) != std::string::npos;) dry_as_real.erase(at, 10);
    EXPECT_EQ(dry_as_real, real.standard_output);
    EXPECT_EQ(dry.exit_code, real.exit_code);
    std::string summary = real.standard_error;
    summary.replace(summary.find(" renamed"), 8, " would rename");
    EXPECT_EQ(dry.standard_error, summary);
  }
}

// A file whose target holds exactly its bytes is left alone as a duplicate
// of it, and only such a file: other bytes of the same size, or a folder at
// the name, are a target that exists. The bytes are compared in the run's
// order, so any number of jobs gets the same, and the dry run says it first.
TEST(Folders, ACopyAtTheTargetIsLeftAloneAsADuplicateWithAnyJobs) {
  const std::string package = timestamped_b("230102 0304 Same\0"s);
  struct Case {
    const char* name;
    std::vector<TreeFile> files;
    std::vector<std::string> arguments;
    std::string lines;    // of the real run; the dry run's are the same, renames marked
    std::string failure;  // the line on standard error, before the summary
    int exit_code;
    std::map<std::string, std::string> moved;  // from -> to, from the sandbox root
  } const cases[] = {
      {"a copy at the name",
       {{"a", "CWS"}, {"a.swf", "CWS"}},
       {"../in/a"},
       "../in/a: left alone: duplicate of ../in/a.swf\n",
       "",
       0,
       {}},
      {"other bytes of the same size",
       {{"a", "CWS"}, {"a.swf", "CWX"}},
       {"../in/a"},
       "",
       "firmname: ../in/a: target exists\n",
       1,
       {}},
      {"a folder at the name",
       {{"a", "CWS"}, {"a.swf/a", "CWS"}},
       {"../in/a"},
       "",
       "firmname: ../in/a: target exists\n",
       1,
       {}},
      {"two copies of one package in one run",
       {{"p1", package}, {"p2", package}},
       {"../in/p1", "../in/p2"},
       "../in/p1 -> " + kSameName + "\n../in/p2: left alone: duplicate of " + kSameName + "\n",
       "",
       0,
       {{"in/p1", "cwd/" + kSameName}}},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"-j1", "-j8"}) {
      SCOPED_TRACE(std::string(c.name) + " " + jobs);
      Sandbox box;
      const Tree before = lay_out(box, c.files);
      std::vector<std::string> dry_run = {"-n", jobs}, real_run = {"-v", jobs};
      dry_run.insert(dry_run.end(), c.arguments.begin(), c.arguments.end());
      real_run.insert(real_run.end(), c.arguments.begin(), c.arguments.end());
      const ToolRun dry = run_in(box, dry_run);
      std::string dry_as_real = dry.standard_output;
      for (std::size_t at; (at = dry_as_real.find(" (dry run)")) != std::string::npos;) dry_as_real.erase(at, 10);
      EXPECT_EQ(dry_as_real, c.lines);
      EXPECT_TRUE(dry.standard_error.starts_with(c.failure)) << dry.standard_error;
      EXPECT_EQ(dry.exit_code, c.exit_code);
      EXPECT_EQ(snapshot(box.root), before);
      const ToolRun real = run_in(box, real_run);
      EXPECT_EQ(real.standard_output, c.lines);
      EXPECT_TRUE(real.standard_error.starts_with(c.failure)) << real.standard_error;
      EXPECT_EQ(real.exit_code, c.exit_code);
      Tree after = before;
      for (const auto& [from, to] : c.moved) {
        after[to] = after.at(from);
        after.erase(from);
      }
      EXPECT_EQ(snapshot(box.root), after);
    }
  }
}

// A file decided ahead while an earlier argument was still being moved:
// one given twice, and one given under two names (hard links). Decided
// again after the move, each gets what a run of one job at a time gives it.
TEST(Folders, FileGivenTwiceOrUnderTwoNamesGetsTheSameOutcomeWithAnyJobs) {
  const std::string expected =
      "../in/a -> ../in/a.swf\n"
      "../in/p -> 230102 0304 Update.DB2010_CID29_RED\n"
      "../in/p-link: left alone: already named\n";
  const std::string cannot_be_read = "firmname: ../in/a: cannot be read: ";
  for (const char* jobs : {"-j1", "-j8"}) {
    SCOPED_TRACE(jobs);
    Sandbox box;
    lay_out(box, {{"a", "CWS"}, {"p", timestamped_b("230102 0304 Update\0"s)}});
    fs::create_hard_link(box.root / "in/p", box.root / "in/p-link");
    const ToolRun result = run_in(box, {jobs, "-v", "../in/a", "../in/a", "../in/p", "../in/p-link"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.standard_output, expected);
    // The file is gone from its name, in the system's words.
    const std::string summary = "2 renamed, 1 left alone, 1 failed\n";
    EXPECT_TRUE(result.standard_error.starts_with(cannot_be_read)) << result.standard_error;
    EXPECT_GT(result.standard_error.find('\n'), cannot_be_read.size()) << result.standard_error;
    EXPECT_EQ(result.standard_error.find('\n') + 1, result.standard_error.size() - summary.size());
    EXPECT_TRUE(result.standard_error.ends_with(summary)) << result.standard_error;
  }
}

TEST(Folders, LargeFileAndManySmallOnesTogether) {
  Sandbox box;
  fs::create_directories(box.root / "cwd");
  // Named by a descriptor at its very end: read whole, beside the others.
  constexpr std::size_t kLargeSize = std::size_t{192} << 20;
  const std::string descriptor = descriptor_with_phone("Big");
  box.write_sparse("in/m/large", image_b(), kLargeSize - descriptor.size(), descriptor);
  Tree expected = snapshot(box.root);
  expected["in/m/Big_R1A_42_EN.DB2010_CID29_RED.fbn"] = expected.at("in/m/large");
  expected.erase("in/m/large");
  for (int k = 0; k < 200; ++k) {
    const std::string name = numbered("in/s", k % 10) + numbered("/movie", k);
    box.write(name, "CWS");
    expected[name + ".swf"] = describe_file("CWS");
    expected[numbered("in/s", k % 10)] = "folder";
  }
  const ToolRun result = run_in(box, {"-r", "-j4", "-v", "../in"});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.standard_error, "201 renamed, 0 left alone, 0 failed\n");
  EXPECT_EQ(snapshot(box.root), expected);
}

// Runs the walk as a user who may not read everything (root may), and that
// user may rename files in the tree. A folder that cannot be listed is
// reported in its place; one that can be listed and not searched, by the
// names it lists.
TEST(Folders, FolderThatCannotBeReadIsReportedAndTheRunGoesOn) {
  if (tool_is_windows_build()) GTEST_SKIP() << "wine keeps its prefix for the user who made it";
  std::vector<std::string> command = tool_command();
  if (is_root()) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root, and no setpriv to be another user";
    command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  }
  struct Case {
    fs::perms locked;
    std::string reported;  // below in/
  } const cases[] = {{fs::perms::none, "locked"},
                     {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, "locked/hidden"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    Sandbox box;
    const std::vector<TreeFile> files = {
        {"a", "CWS", "a.swf"},
        {c.reported, "", "", false, "cannot be read"},
        {"z", "CWS", "z.swf"},
    };
    box.write("in/a", "CWS");
    box.write("in/locked/hidden", "CWS");
    box.write("in/z", "CWS");
    fs::create_directories(box.root / "cwd");
    for (const char* folder : {"", "in", "cwd"}) fs::permissions(box.root / folder, fs::perms::all);
    const Tree before = snapshot(box.root);
    fs::permissions(box.root / "in/locked", c.locked);

    const ToolRun result = run_command(command, box.root / "cwd", {"-r", "-v", "../in"});
    fs::permissions(box.root / "in/locked", fs::perms::owner_all);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.standard_output, verbose_lines(files, std::nullopt));
    EXPECT_EQ(result.standard_error,
              failure_lines(files, std::strerror(EACCES)) + "2 renamed, 0 left alone, 1 failed\n");
    EXPECT_EQ(snapshot(box.root), tree_after(before, files, std::nullopt));
  }
}

// A link back to a folder above is not followed, so it makes no loop. Wine
// shows a link to a folder as the folder itself: there the walk meets the
// folder a second time and reports the loop.
TEST(Folders, LinkToAFolderAboveIsNotFollowed) {
  Sandbox box;
  const std::vector<TreeFile> files = {{"a", "CWS", "a.swf"}, {"sub/b", "CWS", "b.swf"}};
  const Tree before = lay_out(box, files);
  fs::create_directory_symlink("..", box.root / "in/sub/back");
  const ToolRun result = run_in(box, {"-r", "-v", "../in"});
  if (tool_is_windows_build()) {
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(with_slashes(result.standard_output), "../in/a -> ../in/a.swf\n../in/sub/b -> ../in/sub/b.swf\n");
    EXPECT_EQ(with_slashes(result.standard_error),
              "firmname: ../in/sub/back: folder loop\n2 renamed, 0 left alone, 1 failed\n");
  } else {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_output, verbose_lines(files, std::nullopt));
  }
  fs::remove(box.root / "in/sub/back");
  EXPECT_EQ(snapshot(box.root), tree_after(before, files, std::nullopt));
}

// A folder mounted inside itself: its files are taken once, and the way back
// in is reported as a loop.
TEST(Folders, FolderThatLeadsBackIntoItselfIsALoop) {
  Sandbox box;
  const std::vector<TreeFile> files = {{"a", "CWS", "a.swf"}, {"sub/inner/hidden", "CWS"}};
  const Tree before = lay_out(box, files);
  const fs::path inner = box.root / "in/sub/inner";
  if (::mount((box.root / "in").c_str(), inner.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "bind mounts are not allowed here";
  }
  const ToolRun result = run_in(box, {"-r", "-v", "../in"});
  ::umount(inner.c_str());
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(with_slashes(result.standard_output), "../in/a -> ../in/a.swf\n");
  EXPECT_EQ(with_slashes(result.standard_error),
            "firmname: ../in/sub/inner: folder loop\n1 renamed, 0 left alone, 1 failed\n");
  EXPECT_EQ(snapshot(box.root), tree_after(before, {files[0]}, std::nullopt));
}

TEST(Folders, UsageErrorsTouchNothing) {
  Sandbox box;
  const Tree before = lay_out(box, {{"a", "CWS"}});
  const std::vector<std::string> wrong[] = {
      {"-j", "0", "../in"},
      {"-j"},
      {"--jobs=x", "../in"},
      {"-j1025", "../in"},
      {"--jobs", "-1", "../in"},
      {"--into", "../missing", "../in"},
      {"--into=../in/a", "-r", "../in"},
      {"--in-place", "--into", "../in", "../in"},
  };
  for (const auto& arguments : wrong) {
    const ToolRun result = run_in(box, arguments);
    EXPECT_EQ(result.exit_code, 2) << arguments.front();
    EXPECT_TRUE(result.standard_error.starts_with("firmname: ")) << result.standard_error;
    EXPECT_EQ(result.standard_output, "");
  }
  EXPECT_EQ(snapshot(box.root), before);
}

// On a terminal a run with options shows how far it is, clears the line
// at the end and sums the run up; a run that prints lines sums it up only,
// and one without options says nothing.
TEST(Folders, ProgressShowsOnATerminalOnly) {
  if (tool_is_windows_build()) GTEST_SKIP() << "a terminal under wine is no Windows console";
  Sandbox box;
  std::vector<TreeFile> files;
  for (int k = 0; k < 50; ++k) files.push_back({numbered("d", k % 5) + numbered("/m", k), "CWS"});
  lay_out(box, files);

  const ToolRun recursive = run_tool_with_terminal(box.root / "cwd", {"-r", "--in-place", "../in"});
  EXPECT_EQ(recursive.exit_code, 0);
  EXPECT_EQ(recursive.standard_output, "");
  EXPECT_NE(recursive.standard_error.find("/50 files, "), std::string::npos) << recursive.standard_error;
  // Cleared: the last line drawn is spaces, and the cursor back at its
  // start, where the summary follows with the terminal's line end.
  const std::string summary = "\r50 renamed, 0 left alone, 0 failed\r\n";
  ASSERT_TRUE(recursive.standard_error.ends_with(summary)) << recursive.standard_error;
  const std::string progress = recursive.standard_error.substr(0, recursive.standard_error.size() - summary.size());
  const std::size_t last_return = progress.rfind('\r');
  ASSERT_NE(last_return, std::string::npos);
  EXPECT_EQ(progress.find_first_not_of(' ', last_return + 1), std::string::npos);

  const ToolRun verbose = run_tool_with_terminal(box.root / "cwd", {"-r", "-v", "../in"});
  EXPECT_EQ(verbose.standard_error, "0 renamed, 50 left alone, 0 failed\r\n");

  std::vector<std::string> plain;
  for (const TreeFile& file : files) plain.push_back("../in/" + file.path + ".swf");
  EXPECT_EQ(run_tool_with_terminal(box.root / "cwd", plain).standard_error, "");
}

// A file that cannot be handled is said on the terminal between two
// drawings of the progress line, on a line of its own, and the run still
// ends with the summary.
TEST(Folders, FailureShowsOnALineOfItsOwnBesideTheProgress) {
  if (tool_is_windows_build()) GTEST_SKIP() << "a terminal under wine is no Windows console";
  Sandbox box;
  lay_out(box, {{"a", "CWS"}, {"b", "CWS"}});
  const ToolRun run = run_tool_with_terminal(box.root / "cwd", {"-j1", "../in/a", "../in/missing", "../in/b"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_output, "");
  const std::string failure = "firmname: ../in/missing: cannot be read: " + std::string(std::strerror(ENOENT)) + "\r\n";
  const std::size_t at = run.standard_error.find(failure);
  ASSERT_NE(at, std::string::npos) << run.standard_error;
  // The progress line before it is cleared: spaces after its last return.
  const std::string before = run.standard_error.substr(0, at);
  ASSERT_TRUE(before.ends_with("\r")) << before;
  const std::size_t cleared = before.rfind('\r', before.size() - 2);
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_EQ(before.find_first_not_of(' ', cleared + 1), before.size() - 1) << before;
  EXPECT_TRUE(run.standard_error.ends_with("\r2 renamed, 0 left alone, 1 failed\r\n")) << run.standard_error;
}

}  // namespace
}  // namespace firmname::e2e
