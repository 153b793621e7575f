// End-to-end cases of --log and --undo: a logged run taken back to the very
// tree it started from, an undo that must leave a file, a log written by
// hand or cut by a malformed line, and a run killed at a controlled point
// whose log holds every move it made. Runs with the same tool command as
// e2e_test.cpp (so also against firmname.exe under wine).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "fixtures/packages.h"
#include "harness.h"
#include "json_lines.h"
#include "windows_fault_seam.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;
using namespace fixtures;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A nested tree of names built from the path and names from the content
// (these go into the working folder, cwd/); on Linux one name that is not
// UTF-8 too.
void lay_out_tree(const Sandbox& box) {
  fs::create_directories(box.root / "cwd");
  box.write("in/a/movie", "CWS");
  box.write("in/a/b/bundle", "PK\x03\x04"s);
  box.write("in/a/b/stamp", timestamped_b("230102 0304 Update\0"s));
  box.write("in/c/archive", archive_b(kDescriptor));
  box.write("in/c/d/script", ";c\r\nbegin;x");
  box.write("in/c/unknown", "\x00\x01"s);
  if (!tool_is_windows_build()) box.write("in/c/not-utf8-\xff", "CWS");
}

// What the run and the undo touch: the tree and the working folder.
Tree files_of(const Sandbox& box) {
  Tree tree = snapshot(box.root / "in");
  for (const auto& [path, what] : snapshot(box.root / "cwd")) tree["cwd/" + path] = what;
  return tree;
}

// A logged run over the tree, and what it left.
struct LoggedRun {
  Tree before;
  Tree after;
  fs::path log;
};

LoggedRun logged_run(const Sandbox& box) {
  lay_out_tree(box);
  LoggedRun logged{files_of(box), {}, box.root / "moves.log"};
  const ToolRun run = run_tool(box.root / "cwd", {"-r", "--log", "../moves.log", "../in"});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  logged.after = files_of(box);
  EXPECT_NE(logged.after, logged.before);
  return logged;
}

ToolRun undo(const Sandbox& box, std::vector<std::string> more = {}) {
  more.insert(more.end(), {"--undo", "../moves.log"});
  return run_tool(box.root / "cwd", more);
}

TEST(Undo, LoggedRunIsTakenBackToTheIdenticalTreeAndASecondUndoChangesNothing) {
  const Sandbox box;
  const LoggedRun logged = logged_run(box);
  const std::size_t moves = tool_is_windows_build() ? 5 : 6;
  EXPECT_EQ(count_lines(read_all(logged.log)), moves);

  const ToolRun dry = undo(box, {"--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.output;
  EXPECT_EQ(files_of(box), logged.after) << "a dry run moves nothing";
  EXPECT_NE(dry.standard_output.find("(dry run)"), std::string::npos) << dry.output;

  const ToolRun first = undo(box);
  EXPECT_EQ(first.exit_code, 0) << first.output;
  EXPECT_EQ(files_of(box), logged.before);
  EXPECT_EQ(count_lines(first.standard_output), moves) << first.output;
  // Last first: the script, the last file of the walk, comes back first.
  EXPECT_NE(with_slashes(first.standard_output).find("in/c/d/script.txt -> "), std::string::npos) << first.output;
  EXPECT_EQ(first.standard_error, std::to_string(moves) + " moved back, 0 left alone, 0 failed\n");

  const ToolRun second = undo(box, {"--json"});
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_EQ(files_of(box), logged.before);
  EXPECT_EQ(second.standard_error, "");
  const auto lines = parse_json_lines(second.standard_output);
  ASSERT_TRUE(lines) << second.output;
  EXPECT_EQ(lines->size(), moves);
  for (const JsonObject& line : *lines) {
    EXPECT_EQ(line.at("outcome"), "left alone") << second.output;
    EXPECT_EQ(line.at("reason"), "already moved back") << second.output;
  }
}

// A move to another volume makes a file of its own there: the log holds
// that file, and the undo takes it back across the volumes.
TEST(Undo, MoveToAnotherVolumeIsTakenBack) {
  const Sandbox box;
  if (!has_other_volume(box.root)) GTEST_SKIP() << "no second volume at " << kOtherVolume;
  const Sandbox other(kOtherVolume);
  box.write("in/update", large_package(kSizeOfSeveralCopyChunks));
  const Tree before = snapshot(box.root);
  const std::string log = (box.root / "moves.log").string();
  ToolRun run = run_tool(other.root, {"--log", log, (box.root / "in/update").string()});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(snapshot(other.root).size(), 1u);
  run = run_tool(other.root, {"--undo", log});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(snapshot(other.root), Tree{});
  Tree after = snapshot(box.root);
  after.erase("moves.log");
  EXPECT_EQ(after, before);
}

// What happens to one file after the run, before the undo.
struct LeftAloneCase {
  std::string name;
  std::function<void(const Sandbox&)> change;
  std::string line;  // the undo's line for that file on standard error, from its new name on
};

TEST(Undo, FileWhoseOldNameIsTakenOrThatWasReplacedIsLeftAlone) {
  const std::vector<LeftAloneCase> cases = {
      {"old name taken", [](const Sandbox& box) { box.write("in/a/movie", "a newer file"); },
       "in/a/movie.swf: old name taken\n"},
      {"file replaced",
       [](const Sandbox& box) {
         // Kept elsewhere, so that the new file cannot be given its number.
         fs::rename(box.root / "in/a/movie.swf", box.root / "in/a/elsewhere");
         box.write("in/a/movie.swf", "CWS");
       },
       "in/a/movie.swf: not the file the log names\n"},
  };
  for (const LeftAloneCase& test : cases) {
    SCOPED_TRACE(test.name);
    const Sandbox box;
    const LoggedRun logged = logged_run(box);
    test.change(box);
    const Tree changed = files_of(box);
    const ToolRun run = undo(box);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(with_slashes(run.standard_error).find(test.line), std::string::npos) << run.output;
    // Every other file is back; the movie's names stay as they are.
    Tree expected = logged.before;
    expected.erase("a/movie");
    for (const std::string name : {"a/movie", "a/movie.swf", "a/elsewhere"}) {
      if (changed.contains(name)) expected[name] = changed.at(name);
    }
    EXPECT_EQ(files_of(box), expected);
  }
}

// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The log of the run, edited: its right identity and new name, with an old
// name that firmname would not have named so.
TEST(Undo, HandWrittenLogThatNamesAFileFirmnameDidNotNameSoMovesNothing) {
  const std::string separator = tool_is_windows_build() ? "\\\\" : "/";  // as JSON writes it
  const std::vector<std::pair<std::string, std::string>> old_names = {
      {"movie\"", "other\""},                                      // another name in its folder
      {"a" + separator + "movie\"", "c" + separator + "movie\""},  // the same name in another folder
  };
  for (const auto& [from, to] : old_names) {
    SCOPED_TRACE(to);
    const Sandbox box;
    const LoggedRun logged = logged_run(box);
    std::string line;
    std::istringstream lines(read_all(logged.log));
    while (std::getline(lines, line) && line.find("movie.swf") == std::string::npos) {
    }
    std::ofstream(logged.log, std::ios::binary | std::ios::trunc) << replaced(line, from, to).append("\n");
    const ToolRun run = undo(box);
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.standard_error.find(": not the name firmname gives its content from the old path\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(files_of(box), logged.after);
  }
}

// A name from the content may go back to any folder a log names, so a log
// that another user could have written is not taken: one that others may
// write, and (for root) one that another user owns.
TEST(Undo, LogThatAnotherUserCouldHaveWrittenIsRefused) {
  if (tool_is_windows_build()) GTEST_SKIP() << "who may write a file is its access list's to say on Windows";
  const Sandbox box;
  const LoggedRun logged = logged_run(box);
  fs::permissions(logged.log, fs::perms::others_write, fs::perm_options::add);
  EXPECT_EQ(undo(box).exit_code, 2);
  EXPECT_EQ(files_of(box), logged.after);
  fs::permissions(logged.log, fs::perms::others_write, fs::perm_options::remove);
  if (is_root()) {
    ASSERT_EQ(::chown(logged.log.c_str(), 65534, 65534), 0);
    EXPECT_EQ(undo(box).exit_code, 2);
    EXPECT_EQ(files_of(box), logged.after);
    ASSERT_EQ(::chown(logged.log.c_str(), 0, 0), 0);
  }
  EXPECT_EQ(undo(box).exit_code, 0);
  EXPECT_EQ(files_of(box), logged.before);
}

TEST(Undo, MalformedLineIsReportedWithItsNumberAndNothingIsMoved) {
  const Sandbox box;
  const LoggedRun logged = logged_run(box);
  const std::string log = read_all(logged.log);
  std::ofstream(logged.log, std::ios::binary | std::ios::trunc)
      << log.substr(0, log.find('\n') + 1) << "{\"old_path\":\"/x\"}\n"
      << log.substr(log.find('\n') + 1);
  const ToolRun run = undo(box);
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.standard_output, "");
  EXPECT_NE(run.standard_error.find("../moves.log:2: "), std::string::npos) << run.output;
  EXPECT_EQ(files_of(box), logged.after);
}

// Wrong combinations are usage errors, which touch nothing; a dry run logs
// nothing.
TEST(Undo, WrongCombinationsAreUsageErrorsAndADryRunLogsNothing) {
  const Sandbox box;
  lay_out_tree(box);
  box.write("moves.log", "");
  const Tree before = files_of(box);
  const std::vector<std::vector<std::string>> wrong = {
      {"--undo", "../moves.log", "../in/a/movie"},
      {"-r", "--undo", "../moves.log"},
      {"--in-place", "--undo", "../moves.log"},
      {"--into", "../in", "--undo", "../moves.log"},
      {"-j2", "--undo", "../moves.log"},
      {"--log", "../other.log", "--undo", "../moves.log"},
      {"--undo", "../missing.log"},
      {"--undo"},
      {"--log"},
      // A file that is no log, as the shell puts one after --log for
      // `--log *.bin`, is not written to.
      {"--log", "../in/a/movie", "../in/c/archive"},
  };
  for (const auto& arguments : wrong) {
    const ToolRun run = run_tool(box.root / "cwd", arguments);
    EXPECT_EQ(run.exit_code, 2) << arguments.front() << ": " << run.output;
    EXPECT_EQ(files_of(box), before);
  }
  const ToolRun dry = run_tool(box.root / "cwd", {"-n", "-r", "--log", "../dry.log", "../in"});
  EXPECT_EQ(dry.exit_code, 0) << dry.output;
  EXPECT_FALSE(fs::exists(box.root / "dry.log"));
  EXPECT_EQ(files_of(box), before);
}

// A log that cannot be written stops the moves: the one whose line was lost
// is said, and no further file is moved.
TEST(Undo, LogThatCannotBeWrittenStopsTheMoves) {
  if (tool_is_windows_build()) GTEST_SKIP() << "no full device under wine";
  const Sandbox box;
  fs::create_directories(box.root / "cwd");
  box.write("in/f0", "CWS");
  box.write("in/f1", "CWS");
  const ToolRun run = run_tool(box.root / "cwd", {"-v", "-j1", "--log", "/dev/full", "../in/f0", "../in/f1"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.standard_output, "../in/f0 -> ../in/f0.swf\n");
  EXPECT_NE(run.standard_error.find("firmname: ../in/f1: move failed: the log cannot be written\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.standard_error.find("firmname: cannot write the log: "), std::string::npos) << run.output;
  EXPECT_NE(run.standard_error.find("../in/f0.swf"), std::string::npos) << "the unlogged move is said: " << run.output;
  EXPECT_EQ(snapshot(box.root / "in"), (Tree{{"f0.swf", describe_file("CWS")}, {"f1", describe_file("CWS")}}));
}

// Killed outright at the third rename of the run: the log holds the two
// moves it made, and an undo takes them back.
TEST(Undo, KilledRunHasLoggedEveryMoveItMade) {
  const bool windows = tool_is_windows_build();
  if (!(windows ? has_windows_fault_seam() : has_fault_shim())) GTEST_SKIP() << "no fault seam for this build";
  const Sandbox box;
  fs::create_directories(box.root / "cwd");
  for (int k = 0; k < 5; ++k) box.write("in/f" + std::to_string(k), "CWS");
  const Tree before = files_of(box);
  const fs::path faults = box.root / "fault.log";
  const ToolRun run = run_command(windows ? with_windows_faults("rename#3 kill " + std::to_string(kCtrlC), faults)
                                          : with_faults("renameat2#3 kill " + std::to_string(SIGKILL), faults),
                                  box.root / "cwd", {"-r", "-j1", "--log", "../moves.log", "../in"});
  EXPECT_EQ(run.exit_code, windows ? kEndedByControlEvent : -1) << run.output;
  EXPECT_EQ(rules_that_acted(faults), "0\n");
  Tree moved_two = before;
  for (const std::string name : {"f0", "f1"}) {
    moved_two[name + ".swf"] = moved_two.at(name);
    moved_two.erase(name);
  }
  EXPECT_EQ(files_of(box), moved_two);
  EXPECT_EQ(count_lines(read_all(box.root / "moves.log")), 2u);

  const ToolRun back = undo(box);
  EXPECT_EQ(back.exit_code, 0) << back.output;
  EXPECT_EQ(files_of(box), before);
}

}  // namespace
}  // namespace firmname::e2e
