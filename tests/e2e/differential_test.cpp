// Two builds of the tool, one outcome: each case's files are laid out in two
// separate trees, each build is run on its own tree, and the trees must end
// up identical. Usage:
//   firmname_differential_tests [gtest flags] FIRST-COMMAND... -- SECOND-COMMAND...
// e.g. build/firmname -- run-under-wine.sh WINE PREFIX build/windows/firmname.exe.
// The last word of each command is the executable; for every tool setup it
// is copied into a folder of its own, with that setup's models.ini beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "fixtures/packages.h"
#include "fixtures/plain_kinds.h"
#include "harness.h"
#include "json_lines.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;

// ---- The tables: add cases and setups here. ----

enum class Argument { absolute_path, relative_to_cwd };

struct FixtureFile {
  std::string path;  // in the tree; the tool is run with cwd = "cwd"
  std::string content;
  bool run = true;  // false: only lies there (an existing target, say)
  Argument argument = Argument::absolute_path;
  std::size_t tail_at = 0;  // nonzero: zeros from the content's end up to here, then `tail`
  std::string tail = {};
};

struct DifferentialCase {
  const char* name;
  std::vector<FixtureFile> files;  // run in this order
  bool reads_model_table = false;  // run with every tool setup, not only the first
};

// Package headers of other identities than the usual ones: other platforms,
// negative CIDs, colours without a name and every variant bit.
namespace pkg {
using namespace fixtures::platform_code;
std::string timestamped_b(std::string_view body) { return fixtures::timestamped_b(body, {kPNX5230, -1, 0xFFFFFFEF}); }
std::string timestamped_a(std::string_view body) { return fixtures::timestamped_a(body, {kDB3350, 7, 0x1F, 0x04}); }
std::string archive_b(std::string_view body) { return fixtures::archive_b(body, {kDB2001, 3, 0x1234ABCD}); }
std::string archive_a(std::string_view body) { return fixtures::archive_a(body, {kDB3210, 53, 0x22, 0xFF}); }
std::string image_b(std::string_view body = {}) { return fixtures::image_b(body, {kDB2020, 29, 0x60}); }
std::string image_a(std::string_view body = {}) { return fixtures::image_a(body, {kDB3200, 0, 0x08}); }
// A large family B image whose revision strings name region code `region`.
FixtureFile revision_image(const std::string& path, const std::string& region) {
  return {path, image_b(), true, Argument::absolute_path, kRevisionScanStart, fixtures::revision_pair(region)};
}
}  // namespace pkg

// The files of the plain kinds' cases, side by side in one folder.
std::vector<FixtureFile> plain_kind_files() {
  std::vector<FixtureFile> files;
  for (const auto* table : {&fixtures::plain_signatures(), &fixtures::script_texts()}) {
    for (const fixtures::PlainCase& c : *table) files.push_back({"in/" + std::string(c.file), c.content});
  }
  return files;
}

// Every byte from 0x80 to 0xFF, for contents that must be taken as they are.
std::string high_bytes() {
  std::string bytes;
  for (int byte = 0x80; byte <= 0xFF; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

const std::vector<DifferentialCase>& cases() {
  static const std::vector<DifferentialCase> table = {
      {"PlainKinds", plain_kind_files()},
      {"ContentWithHighBytes",
       {{"in/movie", "CWS" + high_bytes()},
        {"in/script", ";\x80\xFF\xE9\r\nbegin;" + high_bytes()},
        {"in/utf8-text", "\xEF\xBB\xBF" + high_bytes()},
        {"in/archive", "PK\x03\x04" + high_bytes()},
        {"in/unknown", high_bytes()},
        {"in/high-then-keyword", high_bytes() + "begin;x"}}},
      {"NonAsciiNames",
       {{"in/caf\xC3\xA9", "CWS"},
        {"in/\xCE\xA9mega script", ";x\nbegin;y"},
        {"in/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "PK\x03\x04"},
        {"in/smile \xF0\x9F\x98\x80", "CWS"},
        {"in/\xC3\xBC\xC3\xB1\xC3\xAF/c\xC3\xB3"
         "digo",
         "CWS"},
        {"in/name with spaces", "\xEF\xBB\xBF"}}},
      // 125 characters in 250 bytes: the new name fits both the UTF-16 limit
      // and the 255 bytes of a Linux file name. Given relative, because wine
      // reads a path starting with "/" as a Unix path and refuses one of more
      // than about 260 bytes, which Windows itself never sees.
      {"LongNames",
       {{"in/" +
             [] {
               std::string name;
               for (int k = 0; k < 125; ++k) name += "\xC3\xA9";
               return name;
             }(),
         "CWS", true, Argument::relative_to_cwd},
        {"in/" + std::string(240, 'a'), "CWS"}}},  // its new path would pass 259 units
      {"ExistingTargets",
       {{"in/movie", "CWS new"},
        {"in/movie.swf", "older file", false},
        {"in/archive", "PK\x03\x04"},
        {"in/archive.zip/inside", "a folder of the new name", false},
        {"in/caf\xC3\xA9", "CWS"},
        {"in/caf\xC3\xA9.swf", "taken", false}}},
      {"RelativePaths",
       {{"cwd/sub/movie", "CWS", true, Argument::relative_to_cwd},
        {"in/script", ";c\rbegin;z", true, Argument::relative_to_cwd},
        {"cwd/caf\xC3\xA9", "PK\x03\x04", true, Argument::relative_to_cwd}}},
      {"Packages",
       {{"in/stamp-b", pkg::timestamped_b("230102 0304 Update \xE9\x80\x9D\xFF\0"s)},
        {"in/stamp-a", pkg::timestamped_a("2023-01-02 03:04:05 R1A \x8D\xA0\0"s)},
        {"in/stamp-none", pkg::timestamped_b("no stamp\0"s)},
        {"in/stamp-refused", pkg::timestamped_b("230102 0304 a|b\0"s)},
        {"in/archive-b", pkg::archive_b(fixtures::kDescriptor)},
        {"in/archive-a", pkg::archive_a(fixtures::descriptor_with_phone("K\xE9\x81"))},
        {"in/archive-none", pkg::archive_b("<phone-name>K1</phone-name>")},
        {"in/image-b", pkg::image_b()},
        {"in/image-a", pkg::image_a(fixtures::kDescriptor)},
        {"in/image-cut", pkg::image_b(), true, Argument::absolute_path, kRevisionScanStart, ""},
        {"in/image-refused", pkg::image_a(fixtures::descriptor_with_phone("K?"))}}},
      {"RevisionStrings",
       {pkg::revision_image("in/region-yy", "YY"), pkg::revision_image("in/region-q", "Q"),
        pkg::revision_image("in/region-empty", ""), pkg::revision_image("in/region-xyz", "XYZ")},
       true},
  };
  return table;
}

struct ToolSetup {
  const char* name;
  std::optional<std::string> models_ini;  // written beside each executable
};

// UTF-16 text with its byte-order mark, from ASCII.
std::string utf16(std::string_view ascii, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

// The first is the plain setup every case runs with.
const std::vector<ToolSetup>& setups() {
  static const std::vector<ToolSetup> table = {
      {"NoModelTable", std::nullopt},
      {"ModelTable", "[models]\r\nYY=Phone7\r\nAB=Caf\xE9\r\nQ=Caf\xE9 \x80\r\n"},
      {"Utf8WithByteOrderMark", "\xEF\xBB\xBF[models]\nYY=Caf\xC3\xA9 \xC4\x80 \xE2\x82\xAC\nQ=\xC8\x98x\n"},
      {"Utf16LittleEndian", utf16("[models]\r\nYY=Phone7 LE\r\nQ=q\r\n", false)},
      {"Utf16BigEndian", utf16("[models]\r\nYY=Phone7 BE\r\n=blank\r\n", true)},
      {"SyntaxAsWindowsReadsIt",
       " \t[ MODELS ] trailing\r\n;YY=commented\r\n  yy  =  \"Quoted  Phone\"  \r\n=Blank region\n"
       "#Q=hash\nq = 'x ; y'\x1A\n"},
      {"FirstSectionAndKeyOnly", "[other]\nYY=Wrong\n[models]\nYY\nYY=Hidden\nQ=First\nQ=Second\n[models]\n=Later\n"},
      {"LineEndsAndLimits", "[models]\rYY=" + std::string(40, 'L') + "\n\rQ=a/b\r\n\n=\"\"\n"},
      {"NoModelsSection", "[modelsx]\nYY=Wrong\n[ models\nQ=NotASection\n"},
  };
  return table;
}

// ---- The check. ----

std::vector<std::string>& tool_storage(int which) {
  static std::vector<std::string> commands[2];
  return commands[which];
}

std::string show(const Tree& tree) {
  std::ostringstream text;
  for (const auto& [path, what] : tree) text << "  " << path << ": " << what << "\n";
  return text.str();
}

// The outcome, new path and reason of each JSON line, with the tree's own
// root taken out of the paths; one "unreadable" entry for a line that is not
// JSON.
std::vector<std::string> what_each_file_would_get(const std::string& json_lines, const std::string& root) {
  std::vector<std::string> said;
  const auto objects = parse_json_lines(json_lines);
  if (!objects) return {"unreadable"};
  for (JsonObject object : *objects) {
    std::string new_path = object["new_path"].value_or("null");
    if (new_path.starts_with(root)) new_path = "<root>" + new_path.substr(root.size());
    said.push_back(object["outcome"].value_or("null") + " | " + new_path + " | " + object["reason"].value_or("null"));
  }
  return said;
}

// One case run with one tool setup.
struct DifferentialRun {
  const DifferentialCase* fixture;
  const ToolSetup* setup;
};

void PrintTo(const DifferentialRun& run, std::ostream* out) { *out << run.fixture->name << "_" << run.setup->name; }

std::vector<DifferentialRun> every_run() {
  std::vector<DifferentialRun> runs;
  for (const DifferentialCase& fixture : cases()) {
    for (const ToolSetup& setup : setups()) {
      runs.push_back({&fixture, &setup});
      if (!fixture.reads_model_table) break;
    }
  }
  return runs;
}

class Differential : public ::testing::TestWithParam<DifferentialRun> {};

TEST_P(Differential, BothBuildsLeaveTheSameTree) {
  const DifferentialCase& fixture = *GetParam().fixture;
  const ToolSetup& setup = *GetParam().setup;
  Sandbox box;
  Tree result[2];
  std::vector<std::string> said[2];
  std::string summary[2];
  for (int which = 0; which < 2; ++which) {
    const fs::path tools = box.root / ("tools-" + std::to_string(which));
    const std::vector<std::string> command =
        with_copied_executable(tool_storage(which), tools, setup.models_ini ? &*setup.models_ini : nullptr);
    // Trees of equal path length, so that names near the length limit
    // meet the same fate in both.
    const fs::path root = box.root / ("tree-" + std::to_string(which));
    fs::create_directories(root / "cwd");
    for (const FixtureFile& file : fixture.files) {
      const std::string path = fs::relative(root / file.path, box.root).string();
      if (file.tail_at != 0) {
        box.write_sparse(path, file.content, file.tail_at, file.tail);
      } else {
        box.write(path, file.content);
      }
    }
    std::vector<std::string> arguments;
    for (const FixtureFile& file : fixture.files) {
      if (!file.run) continue;
      const fs::path path = root / file.path;
      arguments.push_back(file.argument == Argument::absolute_path ? path.string()
                                                                   : fs::relative(path, root / "cwd").string());
    }
    // First what a dry run says of all of them, then each moved in turn.
    std::vector<std::string> dry_run = {"--dry-run", "--json"};
    dry_run.insert(dry_run.end(), arguments.begin(), arguments.end());
    const ToolRun preview = run_command(command, root / "cwd", dry_run);
    summary[which] = preview.standard_error;
    said[which] = what_each_file_would_get(preview.standard_output, root.string());
    EXPECT_EQ(said[which].size(), arguments.size()) << command.back() << "\n" << preview.standard_output;
    for (const std::string& argument : arguments) {
      const ToolRun run = run_command(command, root / "cwd", {argument});
      EXPECT_FALSE(run.timed_out) << command.back() << " " << argument;
      EXPECT_EQ(run.exit_code, 0) << command.back() << " " << argument;
      EXPECT_EQ(run.output, "") << command.back() << " " << argument;
    }
    result[which] = snapshot(root);
  }
  EXPECT_EQ(said[0], said[1]);
  EXPECT_EQ(summary[0], summary[1]);
  EXPECT_EQ(result[0], result[1]) << "first build:\n" << show(result[0]) << "second build:\n" << show(result[1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, Differential, ::testing::ValuesIn(every_run()));

}  // namespace
}  // namespace firmname::e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::vector<std::string> words(argv + 1, argv + argc);
  const auto separator = std::find(words.begin(), words.end(), "--");
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  if (!listing && (separator == words.begin() || separator == words.end() || separator + 1 == words.end())) {
    std::cerr << "usage: " << argv[0] << " [gtest flags] FIRST-COMMAND... -- SECOND-COMMAND...\n";
    return 2;
  }
  if (!listing) {
    firmname::e2e::tool_storage(0).assign(words.begin(), separator);
    firmname::e2e::tool_storage(1).assign(separator + 1, words.end());
  }
  return RUN_ALL_TESTS();
}
