// End-to-end cases: the built tool on real files. Usage:
//   firmname_e2e_tests [gtest flags] TOOL-COMMAND...
// e.g. build/firmname, or /usr/lib/wine/wine64 build/firmname.exe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "harness.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;

// A run must be silent and exit 0, whatever became of the file.
void expect_silent_success(const ToolRun& run) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(cwd()); }
  fs::path cwd() const { return box.root / "cwd"; }
  ToolRun run(const std::vector<std::string>& arguments) {
    ToolRun result = run_tool(cwd(), arguments);
    expect_silent_success(result);
    return result;
  }
  Sandbox box;
};

struct PlainFile {
  std::string name;
  std::string content;
  std::string renamed_to;  // "" = keeps its name
};

TEST_F(EndToEnd, PlainKindsGetTheirExtensionInTheirFolder) {
  const PlainFile files[] = {
      {"movie", "CWS\x0A\x10\x00\x00\x00x"s, "movie.swf"},
      {"cws3", "CWS", "cws3.swf"},
      {"flat.swf", "FWS\x0A", ""},
      {"script", ";comment\r\n\r\nbegin;\r\n", "script.txt"},
      {"keyword-only", "begin;", ""},
      {"utf8", "\xEF\xBB\xBFtext\n", ""},
      {"archive", "PK\x03\x04\x14\x00"s, "archive.zip"},
      {"zip3", "PK\x03", ""},
      {"empty", "", ""},
      {"unknown", "\x00\x01\x02"s, ""},
      {"name with spaces", "CWS", "name with spaces.swf"},
      {"caf\xC3\xA9", "CWS", "caf\xC3\xA9.swf"},
  };
  Tree expected;
  for (const PlainFile& file : files) {
    box.write("in/" + file.name, file.content);
    expected["in/" + (file.renamed_to.empty() ? file.name : file.renamed_to)] = describe_file(file.content);
  }
  expected["in"] = expected["cwd"] = "folder";
  for (const PlainFile& file : files) run({(box.root / "in" / file.name).string()});
  EXPECT_EQ(snapshot(box.root), expected);
}

TEST_F(EndToEnd, RelativePathIsRenamedBesideItself) {
  box.write("cwd/sub/movie", "CWS");
  run({"sub/movie"});
  EXPECT_EQ(snapshot(box.root), (Tree{{"cwd", "folder"}, {"cwd/sub", "folder"},
                                      {"cwd/sub/movie.swf", describe_file("CWS")}}));
}

TEST_F(EndToEnd, ExistingTargetIsNeverReplaced) {
  box.write("in/movie", "CWS new");
  box.write("in/movie.swf", "older file");
  box.write("in/archive", "PK\x03\x04");
  fs::create_directories(box.root / "in/archive.zip");  // a folder of that name
  const Tree before = snapshot(box.root);
  run({(box.root / "in/movie").string()});
  run({(box.root / "in/archive").string()});
  EXPECT_EQ(snapshot(box.root), before);
}

TEST_F(EndToEnd, ArgumentsThatNameNoFileChangeNothing) {
  box.write("in/movie", "CWS");
  const Tree before = snapshot(box.root);
  run({});
  run({""});
  run({(box.root / "in/missing").string()});
  EXPECT_EQ(snapshot(box.root), before);
}

TEST_F(EndToEnd, OnlyTheFirstArgumentCounts) {
  box.write("in/first", "CWS");
  box.write("in/second", "CWS");
  run({(box.root / "in/first").string(), (box.root / "in/second").string(), "--help"});
  EXPECT_EQ(snapshot(box.root), (Tree{{"cwd", "folder"}, {"in", "folder"},
                                      {"in/first.swf", describe_file("CWS")},
                                      {"in/second", describe_file("CWS")}}));
}

TEST_F(EndToEnd, FoldersAndFifosAreLeftAloneAtOnce) {
  fs::create_directories(box.root / "in/folder");
  ASSERT_EQ(::mkfifo((box.root / "in/pipe").c_str(), 0600), 0);
  const Tree before = snapshot(box.root);
  run({(box.root / "in/folder").string()});
  const ToolRun fifo = run_tool(cwd(), {(box.root / "in/pipe").string()}, std::chrono::seconds(30));
  expect_silent_success(fifo);  // no writer ever comes: a blocking open would time out
  EXPECT_EQ(snapshot(box.root), before);
}

TEST_F(EndToEnd, FileOf2GiBIsNotRead) {
  const fs::path big = box.write("in/big", "CWS");
  fs::resize_file(big, 2ULL << 30);  // sparse: no disk space taken
  const Tree before = snapshot(box.root);
  const ToolRun result = run({big.string()});
  EXPECT_EQ(snapshot(box.root), before);
  std::cout << "2 GiB file left alone in " << result.took.count() << " ms\n";
}

}  // namespace
}  // namespace firmname::e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> command(argv + 1, argv + argc);
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  if (command.empty() && !listing) {
    std::cerr << "usage: " << argv[0] << " [gtest flags] TOOL-COMMAND...\n";
    return 2;
  }
  firmname::e2e::set_tool_command(std::move(command));
  return RUN_ALL_TESTS();
}
