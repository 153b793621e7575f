// End-to-end cases: the built tool on real files. Usage:
//   firmname_e2e_tests [gtest flags] TOOL-COMMAND...
// e.g. build/firmname, or /usr/lib/wine/wine64 build/firmname.exe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "fixtures/packages.h"
#include "fixtures/plain_kinds.h"
#include "harness.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(cwd()); }
  fs::path cwd() const { return box.root / "cwd"; }
  ToolRun run(const std::vector<std::string>& arguments) {
    ToolRun result = run_tool(cwd(), arguments);
    expect_silent_success(result);
    return result;
  }
  // Writes each file into in/, runs the tool on each from cwd/, and checks
  // that the tree holds exactly the files under their expected names.
  template <typename Files>
  void expect_outcomes(const Files& files) {
    Tree expected{{"in", "folder"}, {"cwd", "folder"}};
    for (const auto& file : files) {
      box.write("in/" + file.name, file.content);
      expected[file.renamed_to.empty() ? "in/" + file.name : file.renamed_to] = describe_file(file.content);
    }
    for (const auto& file : files) run({(box.root / "in" / file.name).string()});
    EXPECT_EQ(snapshot(box.root), expected);
  }
  Sandbox box;
};

struct FileCase {
  std::string name;  // in in/
  std::string content;
  std::string renamed_to;  // the path it ends at, from the sandbox root; "" = keeps its name
};

TEST_F(EndToEnd, PlainKindsGetTheirExtensionInTheirFolder) {
  std::vector<FileCase> files = {
      {"name with spaces", "CWS", "in/name with spaces.swf"},
      {"caf\xC3\xA9", "CWS", "in/caf\xC3\xA9.swf"},
  };
  for (const auto* table : {&fixtures::plain_signatures(), &fixtures::script_texts()}) {
    for (const fixtures::PlainCase& c : *table) {
      files.push_back({c.file, c.content, c.extension.empty() ? "" : "in/" + std::string(c.file) + c.extension});
    }
  }
  expect_outcomes(files);
}

TEST_F(EndToEnd, RelativePathIsRenamedBesideItself) {
  box.write("cwd/sub/movie", "CWS");
  run({"sub/movie"});
  EXPECT_EQ(snapshot(box.root),
            (Tree{{"cwd", "folder"}, {"cwd/sub", "folder"}, {"cwd/sub/movie.swf", describe_file("CWS")}}));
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

// Every argument is a file, in turn; one after a file that looks like an
// option is a file too (here a missing one), and the run stays silent.
TEST_F(EndToEnd, EveryArgumentIsAFile) {
  box.write("in/first", "CWS");
  box.write("in/second", "PK\x03\x04");
  run({(box.root / "in/first").string(), (box.root / "in/second").string(), "--help"});
  EXPECT_EQ(snapshot(box.root), (Tree{{"cwd", "folder"},
                                      {"in", "folder"},
                                      {"in/first.swf", describe_file("CWS")},
                                      {"in/second.zip", describe_file("PK\x03\x04")}}));
}

TEST_F(EndToEnd, SymbolicLinkIsRenamedItsTargetIsNot) {
  if (tool_is_windows_build()) {
    GTEST_SKIP() << "wine resolves a Unix symbolic link to its target, so it moves the target, not the link";
  }
  box.write("in/movie", "CWS");
  fs::create_symlink("movie", box.root / "in/link");
  run({(box.root / "in/link").string()});
  EXPECT_EQ(
      snapshot(box.root),
      (Tree{
          {"cwd", "folder"}, {"in", "folder"}, {"in/movie", describe_file("CWS")}, {"in/link.swf", "link to movie"}}));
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

// A mode and modification time that a plain copy would not carry over.
constexpr struct timespec kOldTime = {1200000000, 987654321};
void make_old(const fs::path& path, mode_t mode = 0640) {
  ::chmod(path.c_str(), mode);
  const struct timespec times[2] = {kOldTime, kOldTime};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(EndToEnd, TimestampedPackagesMoveIntoTheWorkingFolder) {
  using fixtures::timestamped_b;
  const FileCase files[] = {
      {"update", timestamped_b("230102 0304 Update\0junk"s), "cwd/" + kUpdateName},
      {"family-a", fixtures::timestamped_a("2023-01-02 03:04:05 R1A\0"s),
       "cwd/230102 0304 05 R1A.DB3150_CID52_BLUE_SERVICE"},
      {"accented", timestamped_b("230102 0304 caf\xE9\0"s), "cwd/230102 0304 caf\xC3\xA9.DB2010_CID29_RED"},
      {"no-timestamp", timestamped_b("no stamp here\0"s), "in/no-timestamp.DB2010_CID29_RED"},
      {"backslash", timestamped_b("230102 0304 a\\b\0"s), ""},
  };
  expect_outcomes(files);
}

TEST_F(EndToEnd, ArchivesAreNamedByTheirDescriptor) {
  using fixtures::archive_a;
  using fixtures::archive_b;
  using fixtures::kDescriptor;
  const FileCase files[] = {
      {"archive-b", archive_b("head " + kDescriptor + " tail"), "cwd/K1_R1A_42_EN.DB2012_CID3_BROWN.sfa"},
      {"archive-a", archive_a(kDescriptor), "cwd/K1_R1A_42_EN.DB3200_CID53_RED.sfa"},
      {"incomplete", archive_b(kDescriptor.substr(0, 100)), "in/incomplete.DB2012_CID3_BROWN.sfa"},
      {"slash", archive_a(fixtures::descriptor_with_phone("K/1")), ""},
  };
  expect_outcomes(files);
}

TEST_F(EndToEnd, ImagesAreNamedByDescriptorRevisionStringsOrSourcePath) {
  // A copy of the tool with a model table beside it.
  const std::string models_ini = "[models]\r\nYY=Phone7\r\n";
  const auto tool = with_copied_executable(tool_command(), box.root / "tool", &models_ini);
  // Family B images on DB2010, CID 29, colour 0.
  const fs::path with_revision =
      box.write_sparse("in/with-revision", fixtures::image_b(), kRevisionScanStart, fixtures::revision_pair());
  const fs::path cut = box.write_sparse("in/cut", fixtures::image_b(), kRevisionScanStart, "");
  const fs::path described = box.write("in/described", fixtures::image_b(fixtures::kDescriptor));
  const Tree before = snapshot(box.root / "in");

  for (const fs::path& file : {with_revision, cut, described}) {
    expect_silent_success(run_command(tool, cwd(), {file.string()}));
  }
  Tree expected{{"cwd", "folder"}, {"in", "folder"}, {"tool", "folder"}};
  for (const auto& [name, what] : snapshot(box.root / "tool")) expected["tool/" + name] = what;
  expected["cwd/Phone7_R9Z00010000_prg ABC_YY.DB2010_CID29_RED.mbn"] = before.at("with-revision");
  expected["in/cut.DB2010_CID29_RED.ssw"] = before.at("cut");
  expected["cwd/K1_R1A_42_EN.DB2010_CID29_RED.fbn"] = before.at("described");
  EXPECT_EQ(snapshot(box.root), expected);
}

// Where the model table is looked for: beside the executable, then the
// user's configuration folder, then (POSIX) /etc/firmname. The first place
// that holds a file is the table, even when it lacks the entry.
// A table that names `model` for `region`; for no model, one without that entry.
std::string model_table(std::string_view region, std::string_view model) {
  if (model.empty()) return "[models]\r\nQQ=Other\r\n";
  return "[models]\r\n" + std::string(region) + "=" + std::string(model) + "\r\n";
}
std::string revision_image_name(std::string_view model, std::string_view region) {
  return std::string(model) + "_R9Z00010000_prg ABC_" + std::string(region) + ".DB2010_CID29_RED.mbn";
}

// The host folder behind a Windows build's %APPDATA%: wine sets it to a
// folder of its prefix, whatever the environment says.
fs::path windows_app_data_folder() {
  const auto first_line = [](const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); };
  std::vector<std::string> wine = tool_command();
  wine.back() = "cmd";
  const std::string windows_path = first_line(run_command(wine, fs::current_path(), {"/c", "echo %APPDATA%"}).output);
  wine.back() = "winepath";
  return first_line(run_command(wine, fs::current_path(), {"-u", windows_path}).output);
}

// Removes a folder when the scope ends, however it ends.
struct RemovedAtEnd {
  fs::path folder;
  ~RemovedAtEnd() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

TEST_F(EndToEnd, ModelTableIsTheFirstPlaceThatHoldsOne) {
  constexpr std::string_view kRegion = "LC";
  enum Place { kBeside, kConfigHome, kDefaultConfigHome, kAppData };
  struct Case {
    const char* what;
    bool windows;                         // a case for the Windows build, else for POSIX
    std::map<Place, std::string> tables;  // place -> the model its table names ("": none)
    std::string model;
  };
  const Case cases[] = {
      {"beside first", false, {{kBeside, "Beside"}, {kConfigHome, "Config"}}, "Beside"},
      {"XDG_CONFIG_HOME", false, {{kConfigHome, "Config"}, {kDefaultConfigHome, "Default"}}, "Config"},
      {"~/.config without XDG_CONFIG_HOME", false, {{kDefaultConfigHome, "Default"}}, "Default"},
      {"the first table only", false, {{kBeside, ""}, {kConfigHome, "Config"}}, "UNK_LC"},
      {"no table", false, {}, "UNK_LC"},
      {"beside before %APPDATA%", true, {{kBeside, "Beside"}, {kAppData, "AppData"}}, "Beside"},
      {"%APPDATA%", true, {{kAppData, "AppData"}}, "AppData"},
      {"the first table only", true, {{kBeside, ""}, {kAppData, "AppData"}}, "UNK_LC"},
      {"no table", true, {}, "UNK_LC"},
  };
  const bool windows = tool_is_windows_build();
  const RemovedAtEnd app_data{windows ? windows_app_data_folder() / "firmname" : fs::path()};
  ASSERT_TRUE(!windows || app_data.folder.is_absolute()) << app_data.folder;

  int number = 0;
  for (const Case& c : cases) {
    if (c.windows != windows) continue;
    const fs::path root = box.root / ("case-" + std::to_string(++number));
    const fs::path home = root / "home";
    const fs::path config_home = root / "config";
    const std::map<Place, fs::path> folders = {{kConfigHome, config_home / "firmname"},
                                               {kDefaultConfigHome, home / ".config/firmname"},
                                               {kAppData, app_data.folder}};
    fs::create_directories(home);
    fs::create_directories(root / "cwd");
    if (windows) fs::remove_all(app_data.folder);
    std::string beside_table;
    for (const auto& [place, model] : c.tables) {
      if (place == kBeside) {
        beside_table = model_table(kRegion, model);
        continue;
      }
      fs::create_directories(folders.at(place));
      std::ofstream(folders.at(place) / "models.ini", std::ios::binary) << model_table(kRegion, model);
    }
    std::vector<std::string> tool =
        with_copied_executable(tool_command(), root / "tool", c.tables.contains(kBeside) ? &beside_table : nullptr);
    if (!windows) {
      // The user's folders are the case's own.
      const std::vector<std::string> environment =
          c.tables.contains(kConfigHome)
              ? std::vector<std::string>{"env", "HOME=" + home.string(), "XDG_CONFIG_HOME=" + config_home.string()}
              : std::vector<std::string>{"env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.string()};
      tool.insert(tool.begin(), environment.begin(), environment.end());
    }
    const fs::path image = box.write_sparse(fs::relative(root / "in/image", box.root), fixtures::image_b(),
                                            kRevisionScanStart, fixtures::revision_pair(kRegion));
    Tree expected = snapshot(root);
    expected["cwd/" + revision_image_name(c.model, kRegion)] = expected.at("in/image");
    expected.erase("in/image");

    expect_silent_success(run_command(tool, root / "cwd", {image.string()}));
    EXPECT_EQ(snapshot(root), expected) << c.what;
  }
}

TEST_F(EndToEnd, ModelTableInEtcComesAfterTheUsersOwn) {
  if (tool_is_windows_build()) GTEST_SKIP() << "/etc/firmname is a place of the POSIX build only";
  // One run at a time on this machine (the builds' copies of this test run
  // side by side); a folder this test did not make is never touched.
  const int lock = ::open("/tmp/firmname-e2e-etc.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  const fs::path etc = "/etc/firmname";
  if (fs::exists(etc)) GTEST_SKIP() << etc << " exists already: left as it is";
  std::error_code error;
  if (!fs::create_directory(etc, error)) GTEST_SKIP() << "cannot make " << etc << ": " << error.message();
  const RemovedAtEnd remove_etc{etc};

  // A region code of this test's own, so that runs of other tests meanwhile
  // find no entry for theirs in this table.
  constexpr std::string_view kRegion = "ET";
  std::ofstream(etc / "models.ini", std::ios::binary) << model_table(kRegion, "System");
  const fs::path home = box.root / "home";
  fs::create_directories(home);
  std::vector<std::string> tool = with_copied_executable(tool_command(), box.root / "tool", nullptr);
  tool.insert(tool.begin(), {"env", "-u", "XDG_CONFIG_HOME", "HOME=" + home.string()});
  const fs::path image =
      box.write_sparse("in/image", fixtures::image_b(), kRevisionScanStart, fixtures::revision_pair(kRegion));
  const auto expect_named_by = [&](std::string_view model) {
    Tree expected = snapshot(box.root);
    const fs::path renamed = cwd() / revision_image_name(model, kRegion);
    expected[fs::relative(renamed, box.root).string()] = expected.at("in/image");
    expected.erase("in/image");
    expect_silent_success(run_command(tool, cwd(), {image.string()}));
    EXPECT_EQ(snapshot(box.root), expected) << model;
    fs::rename(renamed, image);  // back for the next run
  };
  expect_named_by("System");
  box.write("home/.config/firmname/models.ini", model_table(kRegion, "Users"));
  expect_named_by("Users");
}

TEST_F(EndToEnd, ModelTableIsReadOnceARunAndOnlyWhenANameNeedsIt) {
  if (!has_fault_shim() || tool_is_windows_build()) GTEST_SKIP() << "the fault shim counts the opens of the Linux tool";
  // Images that each need a lookup, of a region code of their own, decided
  // on several workers at once.
  const std::string regions[] = {"AA", "BB", "CC", "DD", "EE", "FF"};
  std::string table = "[models]\r\n";
  for (const std::string& region : regions) table += region + "=Phone" + region + "\r\n";
  const std::vector<std::string> tool = with_copied_executable(tool_command(), box.root / "tool", &table);
  const fs::path log = box.root / "opens.log";
  const std::vector<std::string> counting_opens = with_faults("open#0 note /tool/models.ini", log, tool);
  const auto opens = [&] {
    std::ifstream lines(log);
    return std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n');
  };

  const fs::path movie = box.write("in/movie", "CWS");
  EXPECT_EQ(run_command(counting_opens, cwd(), {"-j", "4", movie.string()}).exit_code, 0);
  EXPECT_EQ(opens(), 0);  // no name needed the table

  std::vector<std::string> arguments = {"-j", "4"};
  for (const std::string& region : regions) {
    arguments.push_back(
        box.write_sparse("in/image-" + region, fixtures::image_b(), kRevisionScanStart, fixtures::revision_pair(region))
            .string());
  }
  const Tree images = snapshot(box.root / "in");
  Tree expected;
  for (const std::string& region : regions) {
    expected[revision_image_name("Phone" + region, region)] = images.at("image-" + region);
  }
  EXPECT_EQ(run_command(counting_opens, cwd(), arguments).exit_code, 0);
  EXPECT_EQ(snapshot(cwd()), expected);
  EXPECT_EQ(opens(), 1);  // however many lookups
}

TEST_F(EndToEnd, ContentNameTakenInTheWorkingFolderIsNotReplaced) {
  box.write("in/update", fixtures::timestamped_b("230102 0304 Update\0"s));
  box.write("cwd/" + kUpdateName, "an older file");
  const Tree before = snapshot(box.root);
  run({(box.root / "in/update").string()});
  EXPECT_EQ(snapshot(box.root), before);
}

TEST_F(EndToEnd, ContentNamedPackageMovesToAnotherFileSystem) {
  if (!has_other_volume(box.root)) GTEST_SKIP() << "no second volume at " << kOtherVolume;
  Sandbox other(kOtherVolume);
  const std::string package = large_package(kSizeOfSeveralCopyChunks);
  const fs::path source = box.write("in/update", package);
  make_old(source, 0440);  // read-only: moves all the same

  expect_silent_success(run_tool(other.root, {source.string()}));
  EXPECT_EQ(snapshot(box.root), (Tree{{"cwd", "folder"}, {"in", "folder"}}));
  EXPECT_EQ(snapshot(other.root), (Tree{{kUpdateName, describe_file(package)}}));
  struct stat moved {};
  ASSERT_EQ(::stat((other.root / kUpdateName).c_str(), &moved), 0);
  EXPECT_EQ(moved.st_mtim.tv_sec, kOldTime.tv_sec);
  if (tool_is_windows_build()) {
    // Windows files carry no POSIX mode, and their times count in 100 ns.
    EXPECT_EQ(moved.st_mtim.tv_nsec, kOldTime.tv_nsec / 100 * 100);
  } else {
    EXPECT_EQ(moved.st_mode & 07777, 0440u);
    EXPECT_EQ(moved.st_mtim.tv_nsec, kOldTime.tv_nsec);
  }
}

TEST_F(EndToEnd, PackageTooLargeForTheTargetFileSystemStaysWhereItWas) {
  if (!is_root()) GTEST_SKIP() << "mounting a small file system needs root";
  const fs::path small = box.root / "small";
  fs::create_directories(small);
  const std::string mount = "mount -t tmpfs -o size=64k firmname-e2e '" + small.string() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  struct Unmount {
    std::string command;
    ~Unmount() { [[maybe_unused]] const int status = std::system(command.c_str()); }
  } unmount{"umount '" + small.string() + "'"};

  const fs::path source = box.write("in/update", large_package(256u << 10));
  make_old(source);
  const Tree before = snapshot(box.root);  // `small` is in it, empty

  expect_silent_success(run_tool(small, {source.string()}));
  EXPECT_EQ(snapshot(box.root), before);
  struct stat kept {};
  ASSERT_EQ(::stat(source.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
  EXPECT_EQ(kept.st_mtim.tv_sec, kOldTime.tv_sec);
  EXPECT_EQ(kept.st_mtim.tv_nsec, kOldTime.tv_nsec);
}

// The drop helper shipped beside firmname.exe runs it on what was dropped,
// files and folders, each renamed in its own folder with a line each, and
// then waits for a key. Run here as a prompt runs it: wine's cmd has no
// %cmdcmdline%, through which the script reads the names of a drop from
// Explorer, so a name with "&" is tested with a space, which has it quoted.
// Its lines end in CRLF, as cmd reads scripts.
TEST(DropHelper, RenamesWhatWasDroppedInItsOwnFolderThenWaitsForAKey) {
  const fs::path helper = fs::path(FIRMNAME_SOURCE_DIR) / "packaging/windows/firmname-drop.cmd";
  std::ifstream in(helper, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a line end without CR at " << at;
  }
  if (!tool_is_windows_build()) GTEST_SKIP() << "a Windows command script";
  Sandbox box;
  std::vector<std::string> command = with_copied_executable(tool_command(), box.root / "tools", nullptr);
  fs::copy_file(helper, box.root / "tools/firmname-drop.cmd");
  command.back() = "cmd";
  box.write("in/x y", "CWS");
  box.write("in/a b&c", "CWS");
  box.write("in/sub/movie", "CWS");
  const ToolRun run =
      run_command(command, box.root / "in", {"/c", "..\\tools\\firmname-drop.cmd", "x y", "a b&c", "sub"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(with_slashes(run.standard_output)
                  .starts_with("x y -> x y.swf\na b&c -> a b&c.swf\nsub/movie -> sub/movie.swf\nPress any key"))
      << run.standard_output;
  EXPECT_EQ(snapshot(box.root / "in"), (Tree{{"x y.swf", describe_file("CWS")},
                                             {"a b&c.swf", describe_file("CWS")},
                                             {"sub", "folder"},
                                             {"sub/movie.swf", describe_file("CWS")}}));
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
