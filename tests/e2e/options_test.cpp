// End-to-end cases of the options: every kind of file and every reason in
// one table, run as one command line with --json, --verbose and --dry-run;
// the already-named rule; usage errors, help and version. Runs with the
// same tool command as e2e_test.cpp (so also against firmname.exe).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "fixtures/packages.h"
#include "harness.h"
#include "json_lines.h"
#include "windows_fault_seam.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;
using namespace fixtures;

// ---- Contents ----

const std::string kRevisionPair = revision_pair("YY");
// The key YY is the one kRevisionPair is built with, so the revision case can expect a name that
// starts with Phone7. Without this table in reach of the tool, that expectation has nothing to
// rest on.
const std::string kModelTable = "[models]\r\nYY=Phone7\r\n";

// ---- The table ----

struct Expected {
  // One of "renamed", "left alone" or "failed". The difference between the last two decides the
  // exit status: a run with --json, -v or -n ends with 1 when a case is "failed", and with 0 when
  // files are merely left alone.
  std::string outcome;
  // Set whenever a new name was settled on, even if the file did not get it: the "taken" case
  // fails and still reports ../in/taken.swf. Empty when the file keeps its name or was never given
  // a new one.
  std::optional<std::string> new_path;
  // Empty for a renamed file. The text "move failed" stands for a longer message, which
  // reason_matches() and expect_verbose_lines() compare by its beginning.
  std::optional<std::string> reason;
  // Empty when the content was not recognised or the file was refused before its kind was known,
  // as for the folder, the missing file and the one of 2 GiB.
  std::optional<std::string> kind;
  // Packages only (absent from the line otherwise).
  std::string family = {}, platform = {}, cid = {}, label = {}, name_source = {};
};

// One row of the table that drives the tests: what to lay out, what to pass on the command line
// and what to expect in the output and in the tree. The same row serves real and dry runs, and the
// helpers below work out the differences.
struct OptionCase {
  // Both the command line and the "path" field use this text unchanged. For the sandbox it is
  // joined to cwd/ and normalised, so ../in/movie becomes in/movie.
  std::string argument;     // as given, from cwd/
  std::string content;      // written at the argument's place
  // Empty for a file that must not exist at all: lay_out() then writes nothing and tree_after()
  // expects nothing. For a file that stays, this must repeat its starting place.
  std::string lies_at;      // where the file ends after a real run, from the sandbox root
  Expected json;            // of the real run; a dry run says "would rename" for "renamed"
  std::size_t tail_at = 0;  // nonzero: sparse to there, then `tail`
  std::string tail = {};
};

// The timestamp text in the package's content followed by a dot and the package's label. A name
// taken from content has no folder part, so the file ends in cwd/.
const std::string kTimestampedName = "230102 0304 Update.DB2010_CID29_RED";
// 257 characters: fits the name limit of 259 but not the 255 bytes of a
// file name the file system allows.
const std::string kOverlongTimestampedText = "230102 0304 " + std::string(228, 'x');

std::vector<OptionCase> every_kind_and_reason() {
  const Expected pkg_b_path = {"renamed",    "../in/stamp-none.DB2010_CID29_RED",
                               std::nullopt, "timestamped package",
                               "B",          "DB2010",
                               "29",         "DB2010_CID29_RED",
                               "path"};
  return {
      {"../in/movie", "CWS", "in/movie.swf", {"renamed", "../in/movie.swf", std::nullopt, "swf"}},
      {"../in/script", ";c\r\nbegin;x", "in/script.txt", {"renamed", "../in/script.txt", std::nullopt, "script"}},
      {"../in/notes", "\xEF\xBB\xBFtext", "in/notes", {"left alone", std::nullopt, "UTF-8 text", "utf8 text"}},
      {"../in/bundle", "PK\x03\x04"s, "in/bundle.zip", {"renamed", "../in/bundle.zip", std::nullopt, "zip"}},
      {"../in/real.ZIP", "PK\x03\x04"s, "in/real.ZIP", {"left alone", std::nullopt, "already named", "zip"}},
      {"../in/unknown", "\x00\x01"s, "in/unknown", {"left alone", std::nullopt, "not recognised", std::nullopt}},
      {"../in/stamp",
       timestamped_b("230102 0304 Update\0"s),
       "cwd/" + kTimestampedName,
       {"renamed", kTimestampedName, std::nullopt, "timestamped package", "B", "DB2010", "29", "DB2010_CID29_RED",
        "timestamp"}},
      {"../in/stamp-none", timestamped_b("no stamp\0"s), "in/stamp-none.DB2010_CID29_RED", pkg_b_path},
      {"../in/stamp-a",
       timestamped_a("2023-01-02 03:04:05 R1A\0"s),
       "cwd/230102 0304 05 R1A.DB3150_CID52_BLUE_SERVICE",
       {"renamed", "230102 0304 05 R1A.DB3150_CID52_BLUE_SERVICE", std::nullopt, "timestamped package", "A", "DB3150",
        "52", "DB3150_CID52_BLUE_SERVICE", "timestamp"}},
      {"../in/archive",
       archive_b(kDescriptor),
       "cwd/K1_R1A_42_EN.DB2012_CID3_BROWN.sfa",
       {"renamed", "K1_R1A_42_EN.DB2012_CID3_BROWN.sfa", std::nullopt, "archive package", "B", "DB2012", "3",
        "DB2012_CID3_BROWN", "descriptor"}},
      {"K1_R1A_42_EN.DB3200_CID53_RED.sfa",
       archive_a(kDescriptor),
       "cwd/K1_R1A_42_EN.DB3200_CID53_RED.sfa",
       {"left alone", std::nullopt, "already named", "archive package", "A", "DB3200", "53", "DB3200_CID53_RED",
        "descriptor"}},
      {"../in/unsafe",
       archive_a(descriptor_with_phone("K/1")),
       "in/unsafe",
       {"left alone", std::nullopt, "name from the content is not a bare file name", "archive package", "A", "DB3200",
        "53", "DB3200_CID53_RED", "descriptor"}},
      {"../in/image",
       image_b(),
       "in/image.DB2010_CID29_RED.ssw",
       {"renamed", "../in/image.DB2010_CID29_RED.ssw", std::nullopt, "image package", "B", "DB2010", "29",
        "DB2010_CID29_RED", "path"}},
      {"../in/revision",
       image_b(),
       "cwd/Phone7_R9Z00010000_prg ABC_YY.DB2010_CID29_RED.mbn",
       {"renamed", "Phone7_R9Z00010000_prg ABC_YY.DB2010_CID29_RED.mbn", std::nullopt, "image package", "B", "DB2010",
        "29", "DB2010_CID29_RED", "revision strings"},
       kRevisionScanStart,
       kRevisionPair},
      {"../in/" + std::string(250, 'a'),
       "CWS",
       "in/" + std::string(250, 'a'),
       {"left alone", std::nullopt, "new name too long", "swf"}},
      {"../in/copy", "CWS", "in/copy", {"left alone", "../in/copy.swf", "duplicate", "swf"}},
      {"../in/taken", "CWS", "in/taken", {"failed", "../in/taken.swf", "target exists", "swf"}},
      {"../in/same-size", "CWS", "in/same-size", {"failed", "../in/same-size.swf", "target exists", "swf"}},
      {"../in/folder", "", "in/folder", {"failed", std::nullopt, "not a regular file", std::nullopt}},
      {"../in/huge", "CWS", "in/huge", {"failed", std::nullopt, "2 GiB or larger", std::nullopt}, 2ULL << 30, ""},
      {"../in/missing", "", "", {"failed", std::nullopt, "cannot be read", std::nullopt}},
      {"../in/overlong",
       timestamped_b(kOverlongTimestampedText),
       "in/overlong",
       {"failed", kOverlongTimestampedText + ".DB2010_CID29_RED", "move failed", "timestamped package", "B", "DB2010",
        "29", "DB2010_CID29_RED", "timestamp"}},
  };
}

bool fails(const OptionCase& c, bool dry_run) {
  return c.json.outcome == "failed" && !(dry_run && c.json.reason == "move failed");
}

// The verbose line a case prints.
std::string verbose_line(const OptionCase& c, bool dry_run) {
  if (c.json.outcome == "renamed" || fails(c, !dry_run)) {
    return c.argument + " -> " + *c.json.new_path + (dry_run ? " (dry run)" : "");
  }
  if (c.json.reason == "duplicate") return c.argument + ": left alone: duplicate of " + *c.json.new_path;
  return c.argument + ": left alone: " + c.json.reason.value_or("");
}

// The lines of a run: one per file that was handled on standard output,
// one per file that could not be handled on standard error, then the
// summary. A file that cannot be read and a failed move add the system's
// words; in a dry run nothing is moved, so a move cannot fail and the line
// says it would rename.
void expect_verbose_lines(const ToolRun& run, const std::vector<OptionCase>& cases, bool dry_run) {
  std::istringstream lines(run.standard_output), failures(run.standard_error);
  std::string line;
  for (const OptionCase& c : cases) {
    if (!fails(c, dry_run)) {
      ASSERT_TRUE(std::getline(lines, line));
      EXPECT_EQ(line, verbose_line(c, dry_run));
      continue;
    }
    ASSERT_TRUE(std::getline(failures, line));
    const std::string said = "firmname: " + c.argument + ": " + *c.json.reason;
    if (c.json.reason == "move failed" || c.json.reason == "cannot be read") {
      EXPECT_TRUE(line.starts_with(said + ": ") && line.size() > said.size() + 2) << line;
    } else {
      EXPECT_EQ(line, said);
    }
  }
  EXPECT_FALSE(std::getline(lines, line)) << "one line per file: " << line;
  const auto failed = std::count_if(cases.begin(), cases.end(), [&](const OptionCase& c) { return fails(c, dry_run); });
  const auto left_alone =
      std::count_if(cases.begin(), cases.end(), [](const OptionCase& c) { return c.json.outcome == "left alone"; });
  const auto renamed = static_cast<long>(cases.size()) - failed - left_alone;
  ASSERT_TRUE(std::getline(failures, line));
  EXPECT_EQ(line, std::to_string(renamed) + (dry_run ? " would rename, " : " renamed, ") + std::to_string(left_alone) +
                      " left alone, " + std::to_string(failed) + " failed");
  EXPECT_FALSE(std::getline(failures, line)) << "the summary last: " << line;
}

// The reason field; a failed move adds the system's words.
bool reason_matches(const std::optional<std::string>& got, const std::optional<std::string>& wanted) {
  // If either side is null they match only when both are, so a reason that was expected but not
  // given fails, and so does one given where none was expected.
  if (!wanted || !got) return got == wanted;
  // "move failed: " is 13 characters long, so a longer text means that some words of the system
  // follow the colon.
  if (*wanted == "move failed") return got->starts_with("move failed: ") && got->size() > 13;
  return got == wanted;
}

class Options : public ::testing::Test {
 protected:
  fs::path cwd() const { return box.root / "cwd"; }

  // Lays out every case (and the files at the names "copy", "taken" and
  // "same-size" would take: a copy, other bytes, other bytes of the same
  // size) and returns the tree as it stands.
  Tree lay_out(const std::vector<OptionCase>& cases) {
    fs::create_directories(cwd());
    box.write("tool-models.ini", kModelTable);
    box.write("in/copy.swf", "CWS");
    box.write("in/taken.swf", "older");
    box.write("in/same-size.swf", "CWX");
    for (const OptionCase& c : cases) {
      if (c.lies_at.empty()) continue;
      const std::string path = fs::path("cwd/" + c.argument).lexically_normal().generic_string();
      if (c.argument == "../in/folder") {
        fs::create_directories(box.root / path);
      } else if (c.tail_at != 0) {
        box.write_sparse(path, c.content, c.tail_at, c.tail);
      } else {
        box.write(path, c.content);
      }
    }
    return snapshot(box.root);
  }

  // The options, --models among them, must come before the files, since the tool takes everything
  // after the first file as a file. `options` is a copy, so callers can pass a temporary list and
  // keep their own unchanged.
  ToolRun run(std::vector<std::string> options, const std::vector<OptionCase>& cases) {
    options.insert(options.end(), {"--models", "../tool-models.ini"});
    for (const OptionCase& c : cases) options.push_back(c.argument);
    return run_tool(cwd(), options);
  }

  Sandbox box;
};

// The tree after a real run: every file where its case says.
Tree tree_after(const Tree& before, const std::vector<OptionCase>& cases) {
  // Starts from the whole tree, so entries no row mentions, such as the model table and
  // in/taken.swf, are expected to stay as they were.
  Tree after = before;
  for (const OptionCase& c : cases) {
    if (c.lies_at.empty()) continue;
    const std::string from = fs::path("cwd/" + c.argument).lexically_normal().generic_string();
    // A copy, since the entry it comes from is erased next. Erasing before adding also suits a
    // file that stays: for in/notes the entry is removed and put back under the same key. A row
    // that was not laid out makes at() throw.
    const std::string what = after.at(from);
    after.erase(from);
    after[c.lies_at] = what;
  }
  return after;
}

TEST_F(Options, JsonTellsWhatBecameOfEveryFile) {
  const auto cases = every_kind_and_reason();
  const Tree before = lay_out(cases);
  const ToolRun result = run({"--json"}, cases);
  EXPECT_EQ(result.exit_code, 1) << "some files could not be handled";
  EXPECT_EQ(result.standard_error, "");
  const auto lines = parse_json_lines(result.standard_output);
  ASSERT_TRUE(lines) << result.standard_output;
  // Has to stop the test on a mismatch, as the loop below indexes the parsed lines by row number.
  ASSERT_EQ(lines->size(), cases.size()) << result.standard_output;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const OptionCase& c = cases[k];
    // A copy that can be changed, because operator[] on a map adds a key it does not find. An
    // absent field therefore reads as null in the comparisons below.
    JsonObject line = (*lines)[k];
    SCOPED_TRACE(c.argument.substr(0, 40));
    EXPECT_EQ(line["path"], c.argument);
    EXPECT_EQ(line["outcome"], c.json.outcome);
    EXPECT_EQ(line["new_path"], c.json.new_path);
    EXPECT_TRUE(reason_matches(line["reason"], c.json.reason)) << line["reason"].value_or("null");
    EXPECT_EQ(line["kind"], c.json.kind);
    if (c.json.family.empty()) {
      // The lookups above have touched exactly five keys, so a size of 5 means the line holds no
      // others: a file that is no package must not carry family, platform, cid, label or
      // name_source.
      EXPECT_EQ(line.size(), 5u) << "no package fields";
      continue;
    }
    EXPECT_EQ(line["family"], c.json.family);
    EXPECT_EQ(line["platform"], c.json.platform);
    EXPECT_EQ(line["cid"], c.json.cid);
    EXPECT_EQ(line["label"], c.json.label);
    EXPECT_EQ(line["name_source"], c.json.name_source);
  }
  EXPECT_EQ(snapshot(box.root), tree_after(before, cases));
}

TEST_F(Options, VerboseAndDryRunSayOneLinePerFile) {
  const auto cases = every_kind_and_reason();
  const Tree before = lay_out(cases);
  // The dry run first, as it leaves the tree for the real run.
  for (const bool dry_run : {true, false}) {
    const ToolRun result = run({dry_run ? "-n" : "-v"}, cases);
    EXPECT_EQ(result.exit_code, 1);
    expect_verbose_lines(result, cases, dry_run);
    EXPECT_EQ(snapshot(box.root), dry_run ? before : tree_after(before, cases));
  }
}

TEST_F(Options, DryRunJsonSaysWhatWouldHappen) {
  const auto cases = every_kind_and_reason();
  const Tree before = lay_out(cases);
  const ToolRun json = run({"--dry-run", "--json"}, cases);
  EXPECT_EQ(json.exit_code, 1);
  const auto objects = parse_json_lines(json.standard_output);
  ASSERT_TRUE(objects);
  ASSERT_EQ(objects->size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    JsonObject object = (*objects)[k];
    const Expected& expected = cases[k].json;
    // The overlong name is only refused by the file system when the move is tried. A dry run does
    // not get that far, so this row reads "would rename", while "target exists" and the other
    // failures stay "failed".
    const bool would_move = expected.outcome == "renamed" || expected.reason == "move failed";
    EXPECT_EQ(object["outcome"], would_move ? "would rename" : expected.outcome) << cases[k].argument;
    EXPECT_EQ(object["new_path"], expected.new_path) << cases[k].argument;
  }
  EXPECT_EQ(snapshot(box.root), before);
}

TEST_F(Options, ExitStatusIsZeroWhenEveryFileWasHandledAsItsContentSays) {
  std::vector<OptionCase> handled;
  for (const OptionCase& c : every_kind_and_reason()) {
    // Files left alone count as handled, whatever the reason, so they stay in the list; a single
    // failed one would turn the status into 1.
    if (c.json.outcome != "failed") handled.push_back(c);
  }
  const Tree before = lay_out(handled);
  // Dry runs first, then the real one.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"-n"}, {"-n", "--json"}, {"-v"}}) {
    // All three runs share one tree. That works only while the dry runs come before -v, which
    // moves the files away from the paths the arguments name.
    const ToolRun result = run(options, handled);
    EXPECT_EQ(result.exit_code, 0) << options.back() << "\n" << result.output;
  }
  EXPECT_EQ(snapshot(box.root), tree_after(before, handled));
}

// Where a line cannot be written, the run still does all it would, says
// once at its end why its lines were lost (the system's words), and fails;
// a run that writes nothing, as one without options, is not touched by it.
TEST_F(Options, LostLinesAreSaidOnceAndFailTheRun) {
  struct LostLines {
    std::string streams;  // where the tool's standard output and error go, as the shell puts it
    std::vector<std::string> options;
    std::string standard_output;  // what is seen of each, where it is not lost
    std::string summary;
    int lost_to;  // errno of the write error said on standard error; 0 for none seen
    int exit_code;
    bool renames;
  };
  const std::string renamed = "2 renamed, 0 left alone, 0 failed\n";
  const std::vector<LostLines> cases = {
      {">/dev/full", {"--json"}, "", "", ENOSPC, 1, true},
      {">&-", {"-v"}, "", renamed, EBADF, 1, true},
      {">/dev/full", {"-n"}, "", "2 would rename, 0 left alone, 0 failed\n", ENOSPC, 1, false},
      {"2>/dev/full", {"-v"}, "movie -> movie.swf\nclip -> clip.swf\n", "", 0, 1, true},
      {">&-", {"--version"}, "", "", EBADF, 1, false},
      {">&-", {"-j", "1"}, "", "", 0, 0, true},
      {">&- 2>&-", {}, "", "", 0, 0, true},
  };
  for (const LostLines& c : cases) {
    SCOPED_TRACE(c.streams + (c.options.empty() ? "" : " " + c.options.front()));
    const Sandbox files;
    files.write("movie", "CWS");
    files.write("clip", "CWS");
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" " + c.streams, "sh"};
    command.insert(command.end(), tool_command().begin(), tool_command().end());
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"movie", "clip"});
    const ToolRun result = run_command(command, files.root, arguments);

    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_EQ(result.standard_output, c.standard_output);
    const std::string said = "firmname: write error: ";
    if (c.lost_to == 0) {
      EXPECT_EQ(result.standard_error, c.summary);
    } else if (!tool_is_windows_build()) {
      EXPECT_EQ(result.standard_error, c.summary + said + std::strerror(c.lost_to) + "\n");
    } else {
      // In the words of Windows, on one line.
      EXPECT_TRUE(result.standard_error.starts_with(c.summary + said)) << result.standard_error;
      EXPECT_GT(result.standard_error.size(), c.summary.size() + said.size() + 1) << result.standard_error;
      EXPECT_EQ(result.standard_error.find('\n', c.summary.size()), result.standard_error.size() - 1)
          << result.standard_error;
    }
    const std::string suffix = c.renames ? ".swf" : "";
    EXPECT_EQ(snapshot(files.root),
              (Tree{{"movie" + suffix, describe_file("CWS")}, {"clip" + suffix, describe_file("CWS")}}));
  }
}

// Checks the lines of standard error: each of `said` followed by the
// system's words, which are Linux's `errors` exactly (0: none, the line is
// as said) and, from the Windows build, any words on that line; then
// `summary`.
void expect_failure_lines(const std::string& standard_error, const std::vector<std::string>& said,
                          const std::vector<int>& errors, const std::string& summary) {
  std::istringstream lines(standard_error);
  std::string line;
  for (std::size_t k = 0; k < said.size(); ++k) {
    ASSERT_TRUE(std::getline(lines, line)) << said[k];
    if (errors[k] == 0) {
      EXPECT_EQ(line, said[k]);
    } else if (!tool_is_windows_build()) {
      EXPECT_EQ(line, said[k] + ": " + std::strerror(errors[k]));
    } else {
      EXPECT_TRUE(line.starts_with(said[k] + ": ") && line.size() > said[k].size() + 2) << line;
    }
  }
  std::string rest(std::istreambuf_iterator<char>(lines), {});
  EXPECT_EQ(rest, summary);
}

// A file that could not be handled is said on standard error, with the
// system's words where it has them, whatever the options, and never on
// standard output; the other files go on as the options say.
TEST_F(Options, FilesThatCannotBeHandledAreSaidOnStandardError) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;           // from cwd/, after the options
    std::string linux_faults, windows_faults;     // of the shim and of the seam; "" for none
    std::string said;                             // the line up to the system's words
    int error;                                    // of those words on Linux; 0 for none
    std::vector<std::string> verbose_lines = {};  // of the other files, with -v
    Tree after = {};                              // of the files but the folder
  };
  const Case cases[] = {
      {"missing",
       {"movie", "missing"},
       "",
       "",
       "firmname: missing: cannot be read",
       ENOENT,
       {"movie -> movie.swf"},
       {{"movie.swf", describe_file("CWS")}}},
      {"a move that fails",
       {"movie"},
       "renameat2 fail " + std::to_string(EACCES),
       "rename fail " + std::to_string(kErrorAccessDenied),
       "firmname: movie: move failed",
       EACCES,
       {},
       {{"movie", describe_file("CWS")}}},
      {"a folder",
       {"folder", "movie"},
       "",
       "",
       "firmname: folder: not a regular file",
       0,
       {"movie -> movie.swf"},
       {{"movie.swf", describe_file("CWS")}}},
  };
  const bool windows = tool_is_windows_build();
  for (const Case& c : cases) {
    for (const std::string option : {"-j1", "-v"}) {
      SCOPED_TRACE(c.name + " " + option);
      const std::string& faults = windows ? c.windows_faults : c.linux_faults;
      if (!faults.empty() && !(windows ? has_windows_fault_seam() : has_fault_shim())) continue;
      const Sandbox files;
      files.write("movie", "CWS");
      fs::create_directories(files.root / "folder");
      const fs::path log = box.root / "fault.log";
      const auto command = faults.empty() ? tool_command()
                           : windows      ? with_windows_faults(faults, log)
                                          : with_faults(faults, log);
      std::vector<std::string> arguments = {option};
      arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
      const ToolRun result = run_command(command, files.root, arguments);
      EXPECT_EQ(result.exit_code, 1);
      const bool verbose = option == "-v";
      std::string lines;
      for (const std::string& line : c.verbose_lines) lines += line + "\n";
      EXPECT_EQ(result.standard_output, verbose ? lines : "");
      const std::string summary = std::to_string(c.verbose_lines.size()) + " renamed, 0 left alone, 1 failed\n";
      expect_failure_lines(result.standard_error, {c.said}, {c.error}, verbose ? summary : "");
      if (!faults.empty()) {
        EXPECT_EQ(rules_that_acted(log), all_rules_acted(1)) << "the fault came";
        fs::remove(log);
      }
      Tree after = c.after;
      after["folder"] = "folder";
      EXPECT_EQ(snapshot(files.root), after);
    }
  }
}

// Names that hold control characters, bytes that are not UTF-8 or spaces at
// either end are quoted in the lines on both streams, as the shell quotes
// them, so that no name can recolour the terminal or forge a line; other
// names show as they are. Windows allows neither ESC nor a line break in a
// name: there those are names of nothing, said on standard error.
TEST_F(Options, NamesThatCouldMisleadAreQuoted) {
  struct Named {
    std::string name;
    std::string shown;          // in the lines
    std::string shown_renamed;  // with its new suffix
    bool windows_allows;
  };
  const Named names[] = {
      {"\033[31mred", "$'\\033[31mred'", "$'\\033[31mred.swf'", false},
      {"a\nb", "$'a\\nb'", "$'a\\nb.swf'", false},
      {"d\177el", "$'d\\177el'", "$'d\\177el.swf'", true},
      {"c\xC2\x9B"
       "1m",
       "$'c\\302\\2331m'", "$'c\\302\\2331m.swf'", true},  // U+009B, a terminal's CSI
      {" lead", "' lead'", "' lead.swf'", true},
      {"plain name", "plain name", "plain name.swf", true},
      {"caf\xE9", "$'caf\\xe9'", "$'caf\\xe9.swf'", false},
  };
  const bool windows = tool_is_windows_build();
  fs::create_directories(cwd());
  std::vector<std::string> arguments = {"-v", "-j1"};
  std::string renamed;
  std::vector<std::string> said;
  std::vector<int> errors;
  Tree after;
  for (const Named& named : names) {
    if (windows && named.name == "caf\xE9") continue;  // a byte that no Windows name holds
    box.write("cwd/" + named.name, "CWS");
    arguments.push_back(named.name);
    if (windows && !named.windows_allows) {
      said.push_back("firmname: " + named.shown + ": cannot be read");
      errors.push_back(EINVAL);
      after[named.name] = describe_file("CWS");
      continue;
    }
    renamed += named.shown + " -> " + named.shown_renamed + "\n";
    after[named.name + ".swf"] = describe_file("CWS");
  }
  // A duplicate's line names the copy it found, quoted as well.
  box.write("cwd/d\177up.swf", "CWS");
  box.write("cwd/d\177up", "CWS");
  arguments.push_back("d\177up");
  after["d\177up"] = after["d\177up.swf"] = describe_file("CWS");
  const std::string duplicate = "$'d\\177up': left alone: duplicate of $'d\\177up.swf'\n";
  arguments.push_back("\033[31mgone");
  said.push_back("firmname: $'\\033[31mgone': cannot be read");
  errors.push_back(ENOENT);

  const ToolRun result = run_tool(cwd(), arguments);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.standard_output, renamed + duplicate);
  const std::string summary = std::to_string(std::count(renamed.begin(), renamed.end(), '\n')) +
                              " renamed, 1 left alone, " + std::to_string(said.size()) + " failed\n";
  expect_failure_lines(result.standard_error, said, errors, summary);
  EXPECT_EQ(snapshot(cwd()), after);
}

// A usage error that names a path quotes it as the lines do where it could
// mislead, and between single quotes otherwise.
TEST_F(Options, UsageErrorsQuoteTheNamesTheyShow) {
  fs::create_directories(cwd());
  const ToolRun crafted = run_tool(cwd(), {"--into", "\033[31mred", "movie"});
  EXPECT_EQ(crafted.exit_code, 2);
  EXPECT_EQ(crafted.standard_error.find('\033'), std::string::npos) << crafted.standard_error;
  EXPECT_NE(crafted.standard_error.find("no folder $'\\033[31mred' to put files into"), std::string::npos)
      << crafted.standard_error;
  const ToolRun plain = run_tool(cwd(), {"--into", "missing", "movie"});
  EXPECT_NE(plain.standard_error.find("no folder 'missing' to put files into"), std::string::npos)
      << plain.standard_error;
}

TEST_F(Options, WithoutOptionsEveryFileIsHandledSilentlyWithStatusZero) {
  const auto cases = every_kind_and_reason();
  // A copy of the tool that finds the model table beside itself.
  const auto tool = with_copied_executable(tool_command(), box.root / "tool", &kModelTable);
  // Taken after the tool was copied into the sandbox, so the tool/ folder is in both trees and
  // does not show as a difference.
  const Tree before = lay_out(cases);
  std::vector<std::string> arguments;
  for (const OptionCase& c : cases) arguments.push_back(c.argument);
  // Started directly instead of through run(), which would add --models and so make this a run
  // with options.
  const ToolRun silent = run_command(tool, cwd(), arguments);
  // The same rows give status 1 when an option is present; without options even the failed ones
  // must end in 0 and print nothing on either stream.
  EXPECT_EQ(silent.exit_code, 0);
  EXPECT_EQ(silent.output, "");
  EXPECT_EQ(snapshot(box.root), tree_after(before, cases));
}

// A path that already ends with what its kind appends keeps its name, the
// letters in any case; another suffix still gets the kind's appended. A
// content name that is the file itself in the working folder keeps it too.
TEST_F(Options, AFileAlreadyNamedKeepsItsName) {
  struct Named {
    std::string argument;
    std::string content;
    std::string renamed_to;  // "" = keeps its name
  };
  // The position of an entry matters: one is picked out by index further down, so new entries
  // belong after it or the index must move. In the second group "swf" lacks the dot of the suffix
  // and x.DB2010_CID29 lacks the end of the label, so both still get the full suffix.
  const Named files[] = {
      {"../in/movie.swf", "CWS", ""},
      {"../in/MOVIE.SWF", "CWS", ""},
      {"../in/script.txt", ";c\nbegin;x", ""},
      {"../in/SCRIPT.Txt", ";c\nbegin;x", ""},
      {"../in/real.zip", "PK\x03\x04"s, ""},
      {"../in/REAL.ZIP", "PK\x03\x04"s, ""},
      {"../in/s.DB2010_CID29_RED", timestamped_b(), ""},
      {"../in/t.db2010_cid29_red", timestamped_b(), ""},
      {"../in/a.DB2012_CID3_BROWN.sfa", archive_b(), ""},
      {"../in/b.db2012_cid3_brown.SFA", archive_b(), ""},
      {"../in/i.DB2010_CID29_RED.ssw", image_b(), ""},
      {"../in/j.db2010_cid29_red.SSW", image_b(), ""},
      {"K1_R1A_42_EN.DB2010_CID29_RED.fbn", image_b(kDescriptor), ""},
      {"K1_R1A_42_EN.DB2012_CID3_BROWN.sfa", archive_b(kDescriptor), ""},
      {"230102 0304 Update.DB2010_CID29_RED", timestamped_b("230102 0304 Update\0"s), ""},
      // Another suffix, or one short of the whole: appended.
      {"../in/a.zip", "CWS", "in/a.zip.swf"},
      {"../in/swf", "CWS", "in/swf.swf"},
      {"../in/x.DB2010_CID29", timestamped_b(), "in/x.DB2010_CID29.DB2010_CID29_RED"},
      {"../in/y.DB2012_CID3_BROWN", archive_b(), "in/y.DB2012_CID3_BROWN.DB2012_CID3_BROWN.sfa"},
      {"../in/z.sfa", archive_b(), "in/z.sfa.DB2012_CID3_BROWN.sfa"},
  };
  fs::create_directories(cwd());
  fs::create_directories(box.root / "in");
  std::vector<std::string> arguments = {"--json"};
  for (const Named& file : files) {
    box.write(fs::path("cwd/" + file.argument).lexically_normal().generic_string(), file.content);
    arguments.push_back(file.argument);
  }
  // The content-named ones given by a path from elsewhere as well.
  const std::string mbn_name = "Phone7_R9Z00010000_prg ABC_YY.DB2010_CID29_RED.mbn";
  // Laid out apart from `files` because it needs revision strings at a set offset, which the plain
  // write in the loop cannot give.
  box.write_sparse("cwd/" + mbn_name, image_b(), kRevisionScanStart, kRevisionPair);
  box.write("tool-models.ini", kModelTable);
  // Index 13 is K1_R1A_42_EN.DB2012_CID3_BROWN.sfa, which is also passed by its bare name. The
  // tool must see that an absolute path or one through ../cwd/ leads to the very file the content
  // name stands for, rather than find the target taken.
  arguments.insert(arguments.end(), {(cwd() / mbn_name).string(), "../cwd/" + files[13].argument});
  // Put at the front because options must precede the files already in the list.
  arguments.insert(arguments.begin(), {"--models", "../tool-models.ini"});
  const Tree before = snapshot(box.root);

  const ToolRun result = run_tool(cwd(), arguments);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  const auto lines = parse_json_lines(result.standard_output);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), std::size(files) + 2);
  Tree expected = before;
  for (std::size_t k = 0; k < lines->size(); ++k) {
    JsonObject line = (*lines)[k];
    // The two extra arguments have no entry in `files` and must keep their names. The bounds test
    // comes first so that files[k] is not read past the end.
    const bool kept = k >= std::size(files) || files[k].renamed_to.empty();
    EXPECT_EQ(line["outcome"], kept ? "left alone" : "renamed") << *line["path"];
    EXPECT_EQ(line["reason"], kept ? std::optional<std::string>("already named") : std::nullopt) << *line["path"];
    if (kept) continue;
    const std::string from = fs::path("cwd/" + files[k].argument).lexically_normal().generic_string();
    // The new key is filled before the old one is erased, which works here because a renamed
    // file's two names always differ.
    expected[files[k].renamed_to] = expected.at(from);
    expected.erase(from);
  }
  EXPECT_EQ(snapshot(box.root), expected);
}

TEST_F(Options, OptionsComeFirstAndDoubleDashEndsThem) {
  fs::create_directories(cwd());
  box.write("cwd/-", "CWS");
  box.write("cwd/-v", "CWS");
  box.write("cwd/--json", "CWS");
  box.write("cwd/movie", "CWS");
  // "-" is a file; after the first file everything is; "--" ends options.
  const ToolRun first = run_tool(cwd(), {"-nv", "-", "movie", "-v"});
  EXPECT_EQ(first.exit_code, 0);
  // Shows that -nv is read as two options in one word, and that the last -v is reported as a file
  // since it follows the first file name.
  EXPECT_EQ(first.standard_output, "- -> -.swf (dry run)\nmovie -> movie.swf (dry run)\n-v -> -v.swf (dry run)\n");
  // Needs the first run to have been dry, as -v must still be there under its old name. Here
  // --json and -v are files only because of the double dash.
  const ToolRun second = run_tool(cwd(), {"--verbose", "--", "--json", "-v"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.standard_output, "--json -> --json.swf\n-v -> -v.swf\n");
  // The files "-" and "movie" were named only in the dry run, so they keep their names.
  EXPECT_EQ(snapshot(cwd()), (Tree{{"-", describe_file("CWS")},
                                   {"--json.swf", describe_file("CWS")},
                                   {"-v.swf", describe_file("CWS")},
                                   {"movie", describe_file("CWS")}}));
}

// Windows programs expand wildcards themselves: a FILE with `*` or `?` in
// its last component stands for the names of its folder that match, in any
// case, in code point order; hidden ones (wine shows a name with a leading
// dot as hidden) only with --hidden, as a POSIX shell's `*` takes no
// dot-names. One that
// matches nothing stays as it is, and so does an option's value. On POSIX
// the shell expands them, and the tool takes every argument as it is.
TEST_F(Options, WildcardsAreExpandedOnWindowsOnly) {
  fs::create_directories(cwd());
  for (const char* name : {".h.bin", "A.BIN", "b.bin", "c.Bin", "d.txt", "e.bi"}) {
    box.write(std::string("in/") + name, "CWS");
  }
  const Tree before = snapshot(box.root);
  const auto renames = [](std::initializer_list<const char*> names) {
    std::string lines;
    for (const char* name : names) lines += "../in/" + std::string(name) + " -> ../in/" + name + ".swf (dry run)\n";
    return lines;
  };
  struct Case {
    std::vector<std::string> arguments;
    std::string windows_lines;
    int windows_exit_code;
    std::string posix_lines;  // of the last argument, taken as it is
    int posix_exit_code;
  } const cases[] = {
      {{"-n", "../in/*.bin"}, renames({"A.BIN", "b.bin", "c.Bin"}), 0, "../in/*.bin: left alone: cannot be read\n", 1},
      {{"-n", "--hidden", "../in/*.bin"},
       renames({".h.bin", "A.BIN", "b.bin", "c.Bin"}),
       0,
       "../in/*.bin: left alone: cannot be read\n",
       1},
      {{"-n", "../in/?.BIN"}, renames({"A.BIN", "b.bin", "c.Bin"}), 0, "../in/?.BIN: left alone: cannot be read\n", 1},
      {{"-n", "--", "../in/*.t?t"}, renames({"d.txt"}), 0, "../in/*.t?t: left alone: cannot be read\n", 1},
      {{"-n", "../in/*.none"},
       "../in/*.none: left alone: cannot be read\n",
       1,
       "../in/*.none: left alone: cannot be read\n",
       1},
      // Expanded, the value would name a readable table.
      {{"-n", "--models", "../in/*.txt", "../in/d.txt"}, "", 2, "", 2},
  };
  // The lines on standard output, and for a name that could not be read its
  // line on standard error as the verbose line would put it.
  const auto said = [](const ToolRun& run) {
    std::string lines = with_slashes(run.standard_output);
    std::istringstream failures(with_slashes(run.standard_error));
    const std::string kCannotBeRead = ": cannot be read";
    for (std::string line; std::getline(failures, line);) {
      const auto at = line.find(kCannotBeRead);
      if (line.starts_with("firmname: ") && at != std::string::npos) {
        lines += line.substr(10, at - 10) + ": left alone: cannot be read\n";
      }
    }
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const ToolRun result = run_tool(cwd(), c.arguments);
    EXPECT_EQ(said(result), tool_is_windows_build() ? c.windows_lines : c.posix_lines);
    EXPECT_EQ(result.exit_code, tool_is_windows_build() ? c.windows_exit_code : c.posix_exit_code);
  }
  EXPECT_EQ(snapshot(box.root), before);
}

TEST_F(Options, UsageErrorsTouchNothing) {
  fs::create_directories(cwd());
  box.write("cwd/movie", "CWS");
  const Tree before = snapshot(box.root);
  // Covers unknown options, a known letter joined to an unknown one, a value given to an option
  // that takes none, a missing value, no files, a model table that does not exist, and a shortened
  // option name, which is not accepted.
  const std::vector<std::vector<std::string>> command_lines = {
      {"-x", "movie"},
      {"--bogus", "movie"},
      {"-nq", "movie"},
      {"--json=yes", "movie"},
      {"--models"},
      {"-v"},
      {"--models", "missing.ini", "movie"},
      {"--dry", "movie"},
  };
  for (const auto& arguments : command_lines) {
    const ToolRun result = run_tool(cwd(), arguments);
    // Status 2 keeps a wrong command line apart from 1, which means that some file could not be
    // handled.
    EXPECT_EQ(result.exit_code, 2) << arguments[0];
    EXPECT_EQ(result.standard_output, "") << arguments[0];
    // One line that says what is wrong, and the hint.
    EXPECT_TRUE(result.standard_error.starts_with("firmname: ")) << result.standard_error;
    EXPECT_TRUE(result.standard_error.ends_with("\nTry 'firmname --help'.\n")) << result.standard_error;
    // Two line ends in all: one closes the message and one the hint, so a message spread over
    // several lines fails.
    EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 2) << arguments[0];
  }
  EXPECT_EQ(snapshot(box.root), before);
}

std::string source_text(const std::string& name) {
  std::ifstream in(FIRMNAME_SOURCE_DIR "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The licence's name, LICENSE's first line, and its copyright line.
std::pair<std::string, std::string> licence_and_copyright() {
  std::istringstream lines(source_text("LICENSE"));
  std::string licence;
  std::getline(lines, licence);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Copyright ")) return {licence, line};
  }
  return {licence, ""};
}

TEST_F(Options, HelpAndVersion) {
  fs::create_directories(cwd());
  box.write("cwd/movie", "CWS");
  const Tree before = snapshot(box.root);
  std::vector<std::vector<std::string>> helps = {{"--help"}, {"-h"}, {"-h", "movie"}};
  if (tool_is_windows_build()) helps.push_back({"/?"});
  std::string help;
  for (const auto& arguments : helps) {
    const ToolRun result = run_tool(cwd(), arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_TRUE(result.standard_output.starts_with("Usage: firmname [OPTION]... FILE...\n"));
    if (help.empty()) help = result.standard_output;
    EXPECT_EQ(result.standard_output, help);
  }
  // The README shows the help as it is, indented as a block.
  std::string indented;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) indented += line.empty() ? "\n" : "    " + line + "\n";
  EXPECT_NE(source_text("README.md").find(indented), std::string::npos) << "README.md should show:\n" << indented;

  // As GNU tools print it: the version, the copyright and the licence.
  const auto [licence, copyright] = licence_and_copyright();
  ASSERT_FALSE(copyright.empty()) << "LICENSE has no Copyright line";
  const ToolRun version = run_tool(cwd(), {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.standard_output, "firmname " FIRMNAME_VERSION "\n" + copyright + "\nLicense: " + licence +
                                         ". There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(snapshot(box.root), before);
}

TEST_F(Options, PathsThatAreNotUtf8StayWhole) {
  if (tool_is_windows_build()) GTEST_SKIP() << "Windows names are UTF-16";
  fs::create_directories(cwd());
  // The byte E9 followed by a space is not valid UTF-8, and the quotes and the tab need escaping
  // in JSON, so one name covers both.
  box.write("cwd/caf\xE9 \"q\"\t", "CWS");
  const ToolRun result = run_tool(cwd(), {"--json", "caf\xE9 \"q\"\t"});
  EXPECT_EQ(result.exit_code, 0);
  // Compares the raw text, which also fixes the order of the fields. The bad byte appears as
  // U+FFFD (EF BF BD) in "path", so "path_bytes" gives the real name in hex: 63 61 66 e9 for the
  // first four bytes, up to 09 for the tab. The new name's bytes are the same plus 2e737766, which
  // is ".swf".
  EXPECT_EQ(result.standard_output,
            "{\"path\":\"caf\xEF\xBF\xBD \\\"q\\\"\\u0009\",\"path_bytes\":\"636166e920227122"
            "09\","
            "\"outcome\":\"renamed\",\"new_path\":\"caf\xEF\xBF\xBD \\\"q\\\"\\u0009.swf\","
            "\"new_path_bytes\":\"636166e92022712209"
            "2e737766\",\"reason\":null,\"kind\":\"swf\"}\n");
}

}  // namespace
}  // namespace firmname::e2e
