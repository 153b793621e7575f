// End-to-end cases of the move itself: what travels with a file to another
// volume, and what a run leaves when another program, a signal, a limit or a
// failing call comes in its way. Faults happen at a controlled point: the
// Linux tool runs with fault_shim.cpp preloaded, the Windows tool as its test
// build with a seam of its own (windows_fault_seam.h), which act when the
// tool reaches a given call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>

#include "fixtures/packages.h"
#include "harness.h"
#include "platform/files.h"
#include "platform/moves.h"
#include "windows_fault_seam.h"

namespace firmname::e2e {
namespace {

using namespace std::string_literals;

// Named from its content, so it moves into the working folder.
const std::string kPackage = large_package(kSizeOfSeveralCopyChunks);
const std::string kNewcomer = "a newer file";

// The unprivileged user and group that Debian has on every machine.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
const std::vector<std::string> kUnderFileSizeLimit = {"prlimit", "--fsize=1048576"};

void replace_all(std::string& text, const std::string& placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// Where the package lies and where it moves to.
enum class Where {
  kSameVolume,
  kOtherVolume,
  kReadOnlySource,   // the source on a read-only volume (root: a tmpfs is mounted)
  kWriteOnlyTarget,  // another volume, into a folder that its user (nobody) may write and not read
};
enum class Outcome { kMoved, kLeftAlone };
// A file that another program puts in the way, at the controlled point, or
// takes away (the source, moved by another run).
// kAppendedToSource: no file, but bytes that a program of the host system
// that wine runs on appends to the source.
enum class Newcomer { kNone, kFileAtSource, kFifoAtSource, kFileAtTarget, kSourceTakenAway, kAppendedToSource };

// How the tool is started.
enum class Runner {
  kDirectly,
  kUnderFileSizeLimit,  // of 1 MiB (SIGXFSZ past it)
  kAsNobody,
};

struct FaultCase {
  std::string name;
  Where where;
  // The shim's rules; {source}, {target} and {newcomer} stand for the paths.
  std::string faults;
  Newcomer newcomer;
  Outcome outcome;
  int ended_by;  // the signal that ends the run; 0: it ends silently with status 0
  Runner runner;
  // The same fault for the Windows build's seam, which stands for the
  // runner's limit too; kPosixOnly where Windows has no such thing.
  std::string windows_faults;
};

std::string kill_at_second_write(int signal_number) { return "pwrite#2 kill " + std::to_string(signal_number); }
// The target's file system refuses unnamed files (O_TMPFILE): the copy has a
// temporary name.
const std::string kNoUnnamedFiles = "tmpfile#0 fail " + std::to_string(EOPNOTSUPP);
std::string with_named_copy(const std::string& rule) { return kNoUnnamedFiles + ";" + rule; }

// The first status asked after the load, while the file is decided.
const std::string kAfterTheLoad = "fstatat#2";

// A fault the Windows build has no counterpart of (a FIFO, which a Windows
// program can neither make nor rename, among them).
const std::string kPosixOnly;
std::string control_event_at_second_write(int event) { return "write#2 kill " + std::to_string(event); }
std::string windows_failure(const std::string& point, int error) { return point + " fail " + std::to_string(error); }
// While the file is read for the scan.
const std::string kDuringTheLoad = "read";
// Once the copy is whole, and before it gets its name: the same-volume
// rename that failed came first.
const std::string kBeforeTheCopyIsNamed = "rename#2";
// Once the copy has its name, and before the source is checked and deleted.
const std::string kOnceTheCopyIsNamed = "attributes";
// Once the source is checked, just before it is deleted.
const std::string kJustBeforeTheSourcesRemoval = "delete";
// The Windows source is held open from the copy to its deletion, shared
// only for reading: a rename or write of another program there is a host
// program's, past wine.
const std::string kWindowsOnly = "(a fault of the Windows build)";

const FaultCase kFaultCases[] = {
    {"NameSwappedForANewerFileDuringTheScan", Where::kSameVolume, kAfterTheLoad + " rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly,
     kDuringTheLoad + " rename {newcomer} -> {source}"},
    {"NameSwappedForAFifoDuringTheScan", Where::kSameVolume, kAfterTheLoad + " rename {newcomer} -> {source}",
     Newcomer::kFifoAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly, kPosixOnly},
    {"NameSwappedDuringTheScanAcrossVolumes", Where::kOtherVolume, kAfterTheLoad + " rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly,
     kDuringTheLoad + " rename {newcomer} -> {source}"},
    // Between the last check of the name and the rename itself: what was
    // renamed is put back.
    {"NameSwappedForAFifoJustBeforeTheRename", Where::kSameVolume, "renameat2 rename {newcomer} -> {source}",
     Newcomer::kFifoAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly, kPosixOnly},
    {"NameSwappedForANewerFileJustBeforeTheRename", Where::kSameVolume, "renameat2 rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly, "rename rename {newcomer} -> {source}"},
    // Once renamed, the new name cannot be opened to check what was renamed:
    // the rename stands.
    {"NewNameCannotBeCheckedAfterTheRename", Where::kSameVolume, kWindowsOnly, Newcomer::kNone, Outcome::kMoved, 0,
     Runner::kDirectly, windows_failure("ask#3", kErrorAccessDenied)},
    // Another run moves the file elsewhere while this one copies it: one of
    // the two copies goes.
    {"SourceMovedAwayDuringTheCopy", Where::kOtherVolume, "fsync rename {source} -> {newcomer}",
     Newcomer::kSourceTakenAway, Outcome::kLeftAlone, 0, Runner::kDirectly,
     kBeforeTheCopyIsNamed + " host_rename {source} -> {newcomer}"},
    {"NewerFilePutAtTheOldNameDuringTheCopy", Where::kOtherVolume, "fsync rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kMoved, 0, Runner::kDirectly,
     kBeforeTheCopyIsNamed + " host_rename {newcomer} -> {source}"},
    // Once the copy has its name, between the last check of the source and
    // its removal: exactly the checked file goes, and only if nobody wrote to
    // it; a newer file put at its name is not the one removed.
    {"SourceAppendedToJustBeforeItsRemoval", Where::kOtherVolume, kWindowsOnly, Newcomer::kAppendedToSource,
     Outcome::kLeftAlone, 0, Runner::kDirectly, kJustBeforeTheSourcesRemoval + " host_append {source}"},
    {"NewerFilePutAtTheOldNameJustBeforeItsRemoval", Where::kOtherVolume, "renameat2#2 rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kMoved, 0, Runner::kDirectly,
     kJustBeforeTheSourcesRemoval + " host_rename {newcomer} -> {source}"},
    {"SourceWrittenDuringTheCopy", Where::kOtherVolume, "pwrite#2 rewrite {source}", Newcomer::kNone,
     Outcome::kLeftAlone, 0, Runner::kDirectly, "write#2 rewrite {source}"},
    {"NewNameTakenDuringTheCopy", Where::kOtherVolume, "fsync rename {newcomer} -> {target}", Newcomer::kFileAtTarget,
     Outcome::kLeftAlone, 0, Runner::kDirectly, "flush rename {newcomer} -> {target}"},
    {"InterruptedCopy", Where::kOtherVolume, kill_at_second_write(SIGINT), Newcomer::kNone, Outcome::kLeftAlone, SIGINT,
     Runner::kDirectly, control_event_at_second_write(kCtrlC)},
    {"KilledCopy", Where::kOtherVolume, kill_at_second_write(SIGKILL), Newcomer::kNone, Outcome::kLeftAlone, SIGKILL,
     Runner::kDirectly, kPosixOnly},
    {"InterruptedNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGINT)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGINT, Runner::kDirectly, kPosixOnly},
    // The copy has its name, the source is still there: the copy goes.
    {"InterruptedOnceTheCopyIsNamed", Where::kOtherVolume, kWindowsOnly, Newcomer::kNone, Outcome::kLeftAlone, SIGINT,
     Runner::kDirectly, kOnceTheCopyIsNamed + " kill " + std::to_string(kCtrlC)},
    {"TerminatedNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGTERM)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGTERM, Runner::kDirectly, control_event_at_second_write(kSystemShuttingDown)},
    {"HungUpNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGHUP)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGHUP, Runner::kDirectly, control_event_at_second_write(kConsoleClosed)},
    {"QuitNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGQUIT)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGQUIT, Runner::kDirectly, control_event_at_second_write(kCtrlBreak)},
    {"FileSizeLimit", Where::kOtherVolume, "", Newcomer::kNone, Outcome::kLeftAlone, 0, Runner::kUnderFileSizeLimit,
     windows_failure("write#2", kErrorDiskFull)},
    {"FileSizeLimitNamedCopy", Where::kOtherVolume, kNoUnnamedFiles, Newcomer::kNone, Outcome::kLeftAlone, 0,
     Runner::kUnderFileSizeLimit, kPosixOnly},
    {"NoMemoryForTheCopy", Where::kOtherVolume, "big_malloc#0 fail " + std::to_string(ENOMEM), Newcomer::kNone,
     Outcome::kLeftAlone, 0, Runner::kDirectly, windows_failure("big_alloc#2", kErrorNotEnoughMemory)},
    {"CopyCannotBeFlushed", Where::kOtherVolume, "fsync fail " + std::to_string(EIO), Newcomer::kNone,
     Outcome::kLeftAlone, 0, Runner::kDirectly, windows_failure("flush", kErrorIoDevice)},
    {"FolderCannotBeFlushed", Where::kOtherVolume, "fsync#2 fail " + std::to_string(EIO), Newcomer::kNone,
     Outcome::kMoved, 0, Runner::kDirectly, kPosixOnly},
    {"ModeRefusedByTheTarget", Where::kOtherVolume, "fchmod#0 fail " + std::to_string(EPERM), Newcomer::kNone,
     Outcome::kMoved, 0, Runner::kDirectly, windows_failure("attributes", kErrorAccessDenied)},
    {"WriteOnlyDropFolder", Where::kWriteOnlyTarget, "", Newcomer::kNone, Outcome::kMoved, 0, Runner::kAsNobody,
     kPosixOnly},
    {"SourceOnAReadOnlyVolume", Where::kReadOnlySource, "", Newcomer::kNone, Outcome::kLeftAlone, 0, Runner::kDirectly,
     ""},
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class MoveFault : public ::testing::TestWithParam<FaultCase> {};

// Runs the tool on the package while the case's fault happens, and checks
// both folders whole: the source's and the working folder, where the
// package moves and where any temporary copy would be left.
TEST_P(MoveFault, LeavesBothFoldersWhole) {
  const FaultCase& fault = GetParam();
  const bool windows = tool_is_windows_build();
  const bool posix_only = fault.windows_faults.empty() && (!fault.faults.empty() || fault.runner != Runner::kDirectly);
  if (windows && posix_only) GTEST_SKIP() << "a fault of the POSIX layer, which Windows has no counterpart of";
  if (!windows && fault.faults == kWindowsOnly) GTEST_SKIP() << "a fault of the Windows layer alone";
  const std::string& rules = windows ? fault.windows_faults : fault.faults;
  const Runner runner = windows ? Runner::kDirectly : fault.runner;
  if (!rules.empty() && !(windows ? has_windows_fault_seam() : has_fault_shim())) {
    GTEST_SKIP() << "no fault shim or seam for this build";
  }
#if defined(FIRMNAME_TOOL_ALLOCATES_ON_ITS_OWN)
  if (rules.find("malloc") != std::string::npos) GTEST_SKIP() << "the sanitizer's allocator cannot be failed";
#endif
  const bool needs_root = fault.where == Where::kReadOnlySource || runner == Runner::kAsNobody;
  if (needs_root && !is_root()) GTEST_SKIP() << "needs root, to mount a file system or to run as another user";

  Sandbox box;
  const fs::path in = box.root / "in";
  std::optional<TmpfsMount> mount;
  std::optional<Sandbox> other;
  fs::path cwd = box.root / "cwd";
  if (fault.where == Where::kReadOnlySource) {
    mount.emplace(in);
    if (!mount->mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  } else if (fault.where != Where::kSameVolume) {
    if (!has_other_volume(box.root)) GTEST_SKIP() << "no second volume at " << kOtherVolume;
    cwd = other.emplace(kOtherVolume).root / "cwd";
  }
  const fs::path source = box.write("in/update", kPackage);
  // Older than the run, so that a write during it shows in the times
  // however coarse the clock that stamps them.
  fs::last_write_time(source, fs::last_write_time(source) - std::chrono::hours(1));
  if (mount) {
    ASSERT_TRUE(mount->make_read_only());
  }
  fs::create_directories(cwd);
  if (fault.where == Where::kWriteOnlyTarget) {
    ASSERT_EQ(::chown(in.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(cwd.c_str(), kNobody, kNogroup), 0);
    fs::permissions(cwd, static_cast<fs::perms>(0333));
  }

  const fs::path newcomer_folder = (fault.newcomer == Newcomer::kFileAtTarget ? cwd : in).parent_path() / "side";
  const fs::path newcomer = newcomer_folder / "newcomer";
  fs::create_directories(newcomer_folder);
  if (fault.newcomer == Newcomer::kFifoAtSource) {
    ASSERT_EQ(::mkfifo(newcomer.c_str(), 0600), 0);
  } else if (fault.newcomer != Newcomer::kNone && fault.newcomer != Newcomer::kSourceTakenAway) {
    std::ofstream(newcomer, std::ios::binary) << kNewcomer;
  }

  std::vector<std::string> command = runner == Runner::kAsNobody             ? kAsNobody
                                     : runner == Runner::kUnderFileSizeLimit ? kUnderFileSizeLimit
                                                                             : std::vector<std::string>{};
  const fs::path log = box.root / "fault.log";
  if (rules.empty()) {
    command.insert(command.end(), tool_command().begin(), tool_command().end());
  } else {
    std::string faults = rules;
    replace_all(faults, "{source}", source.string());
    replace_all(faults, "{target}", (cwd / kUpdateName).string());
    replace_all(faults, "{newcomer}", newcomer.string());
    const auto faulty = windows ? with_windows_faults(faults, log) : with_faults(faults, log);
    command.insert(command.end(), faulty.begin(), faulty.end());
  }
  const ToolRun run = run_command(command, cwd, {source.string()});
  if (fault.ended_by == 0) {
    expect_silent_success(run);
  } else {
    EXPECT_FALSE(run.timed_out);
    // A Windows program ends with a status of its own for a control event.
    EXPECT_EQ(run.exit_code, windows ? kEndedByControlEvent : -1)
        << "the run should have ended by signal " << fault.ended_by;
  }
  if (!rules.empty()) {
    EXPECT_EQ(rules_that_acted(log), all_rules_acted(std::count(rules.begin(), rules.end(), ';') + 1))
        << "not every fault came";
  }

  Tree source_folder, working_folder;
  const bool moved = fault.outcome == Outcome::kMoved;
  if (fault.newcomer == Newcomer::kFileAtSource) {
    source_folder["update"] = describe_file(kNewcomer);
  } else if (fault.newcomer == Newcomer::kFifoAtSource) {
    source_folder["update"] = "fifo";
  } else if (fault.newcomer == Newcomer::kSourceTakenAway) {
    EXPECT_EQ(snapshot(newcomer_folder), (Tree{{"newcomer", describe_file(kPackage)}}));
  } else if (fault.newcomer == Newcomer::kAppendedToSource) {
    source_folder["update"] = describe_file(kPackage + std::string(kHostAppended));
  } else if (!moved) {
    source_folder["update"] = describe_file(kPackage);
  }
  if (fault.newcomer == Newcomer::kFileAtTarget) {
    working_folder[kUpdateName] = describe_file(kNewcomer);
  } else if (moved) {
    working_folder[kUpdateName] = describe_file(kPackage);
  }
  EXPECT_EQ(snapshot(in), source_folder);
  EXPECT_EQ(snapshot(cwd), working_folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return info.param.name; });

// Another program's file put at the old name just before the rename, which
// takes it, cannot be put back: the run says where that file is now.
TEST(PutBack, FileThatCannotBePutBackIsSaidToBeAtTheNewName) {
  if (!has_windows_fault_seam()) GTEST_SKIP() << "a fault of the Windows build, through its seam";
  Sandbox box;
  const fs::path source = box.write("in/update", kPackage);
  const fs::path newcomer = box.write("side/newcomer", kNewcomer);
  fs::create_directories(box.root / "cwd");
  const fs::path log = box.root / "fault.log";
  // The rename that takes the newcomer, then the put-back, which fails.
  const std::string faults = "rename rename " + newcomer.string() + " -> " + source.string() + ";" +
                             windows_failure("rename#2", kErrorAccessDenied);
  const ToolRun run = run_command(with_windows_faults(faults, log), box.root / "cwd", {"-v", source.string()});
  EXPECT_EQ(rules_that_acted(log), all_rules_acted(2)) << "not every fault came";
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.standard_output, "");
  EXPECT_TRUE(run.standard_error.starts_with("firmname: " + source.string() +
                                             ": move failed: " + std::string(platform::kTookAnotherFile) + "\n"))
      << run.standard_error;
  EXPECT_EQ(snapshot(box.root / "cwd"), (Tree{{kUpdateName, describe_file(kNewcomer)}}));
}

// The seam that makes the Windows build's faults is in its test build only:
// firmname.exe holds nothing of it, not even the name of its rules.
TEST(FaultSeam, IsNotInTheShippedWindowsProgram) {
  if (!has_windows_fault_seam()) GTEST_SKIP() << "a check of the Windows build and its test build";
  const auto names_the_rules = [](const fs::path& program) {
    std::ifstream in(program, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    const std::string name = "FIRMNAME_FAULTS";
    std::string wide_name;  // in UTF-16, as the seam asks the system for it
    for (const char letter : name) wide_name += {letter, '\0'};
    return bytes.find(name) != std::string::npos || bytes.find(wide_name) != std::string::npos;
  };
  EXPECT_FALSE(names_the_rules(tool_command().back()));
  EXPECT_TRUE(names_the_rules(faulty_windows_program()));
}

// Another program cuts a file short, or writes past its end, while the tool
// reads it: the file is left alone as one that cannot be read, and the run
// goes on.
TEST(LoadFault, FileCutShortWhileReadIsLeftAloneAndTheRunGoesOn) {
  if (tool_is_windows_build()) GTEST_SKIP() << "the fault is made for the Linux build";
  if (!has_fault_shim()) GTEST_SKIP() << "no fault shim on this system";
  const std::string small = fixtures::timestamped_b("230102 0304 Update\0"s);
  const std::string medium = large_package(2 * platform::kHeadSize);
  // A large file is mapped and advised how it will be read; a small one is
  // read, whole at once, or its head first and then the rest.
  const struct {
    std::string how;
    std::string fault;
    std::string package;
    std::string_view why;
    std::string left;  // the file's bytes afterwards
  } cases[] = {
      {"mapped", "madvise truncate", kPackage, platform::kCutShortWhileRead, ""},
      {"read whole", "read truncate", small, platform::kCutShortWhileRead, ""},
      {"read after its head", "read#2 truncate", medium, platform::kCutShortWhileRead, ""},
      {"grown while read whole", "read append", small, platform::kChangedWhileRead, small + "+"},
      {"grown before the rest is read", "read#2 append", medium, platform::kChangedWhileRead, medium + "+"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    const fs::path cut = box.write("in/cut", c.package);
    box.write("in/movie", "CWS");
    const fs::path log = box.root / "fault.log";
    const ToolRun run =
        run_command(with_faults(c.fault + " " + cut.string(), log), box.root / "in", {"-v", "-j", "1", "cut", "movie"});
    EXPECT_EQ(run.exit_code, 1) << c.how << ": " << run.output;
    EXPECT_EQ(run.standard_output, "movie -> movie.swf\n") << c.how;
    EXPECT_EQ(run.standard_error,
              "firmname: cut: cannot be read: " + std::string(c.why) + "\n1 renamed, 0 left alone, 1 failed\n")
        << c.how;
    EXPECT_EQ(snapshot(box.root / "in"), (Tree{{"cut", describe_file(c.left)}, {"movie.swf", describe_file("CWS")}}))
        << c.how;
  }
}

// A file that can be neither mapped nor read into memory, for want of
// memory, is left alone as such, and the run goes on.
TEST(LoadFault, FileWithoutMemoryToLoadItIsLeftAloneAndTheRunGoesOn) {
  const bool windows = tool_is_windows_build();
  if (!(windows ? has_windows_fault_seam() : has_fault_shim())) GTEST_SKIP() << "no fault shim or seam for this build";
#if defined(FIRMNAME_TOOL_ALLOCATES_ON_ITS_OWN)
  GTEST_SKIP() << "the sanitizer's allocator cannot be failed";
#endif
  Sandbox box;
  box.write("in/large", kPackage);
  box.write("in/movie", "CWS");
  const Tree before = snapshot(box.root / "in");
  const fs::path log = box.root / "fault.log";
  const std::string no_memory = std::to_string(ENOMEM);
  const ToolRun run =
      run_command(windows ? with_windows_faults(windows_failure("big_alloc#0", kErrorNotEnoughMemory), log)
                          : with_faults("mmap#0 fail " + no_memory + ";big_malloc#0 fail " + no_memory, log),
                  box.root / "in", {"-v", "-j", "1", "large", "movie"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.standard_output, "movie -> movie.swf\n");
  EXPECT_EQ(run.standard_error, "firmname: large: out of memory\n1 renamed, 0 left alone, 1 failed\n");
  Tree after = before;
  after["movie.swf"] = after.at("movie");
  after.erase("movie");
  EXPECT_EQ(snapshot(box.root / "in"), after);
}

// A signal that ends the run just as the temporary copy is made, with worker
// threads about: it waits for the thread that makes the copy to know of it,
// and the copy is removed.
TEST(SignalFault, EndingSignalDuringTheCopysCreationWithWorkersRemovesTheCopy) {
  const bool windows = tool_is_windows_build();
  if (!(windows ? has_windows_fault_seam() : has_fault_shim())) GTEST_SKIP() << "no fault shim or seam for this build";
  Sandbox box;
  if (!has_other_volume(box.root)) GTEST_SKIP() << "no second volume at " << kOtherVolume;
  const Sandbox other(kOtherVolume);
  // The package first in the walk; the workers wait with the files after it.
  box.write("in/0-update", kPackage);
  for (int k = 0; k < 60; ++k) box.write("in/f" + std::to_string(k), "CWS");
  const Tree before = snapshot(box.root / "in");
  const fs::path log = box.root / "fault.log";
  // On Windows every copy is named, and Ctrl-C stands for the signal.
  const ToolRun run =
      run_command(windows ? with_windows_faults("created kill " + std::to_string(kCtrlC), log)
                          : with_faults(with_named_copy("created kill " + std::to_string(SIGTERM)), log),
                  other.root, {"-r", "-j8", "--into", ".", (box.root / "in").string()});
  EXPECT_EQ(run.exit_code, windows ? kEndedByControlEvent : -1) << "the run should have ended by SIGTERM";
  EXPECT_EQ(rules_that_acted(log), windows ? "0\n" : "0\n1\n") << "not every fault came";
  EXPECT_EQ(snapshot(box.root / "in"), before);
  EXPECT_EQ(snapshot(other.root), Tree{});
}

// Not one allocation succeeds, not even the one made at start for the
// exceptions thrown when memory runs out, as under an address space limit
// just above what loading the program takes: the run ends before the
// command line is held, quietly, with the status the options ask for.
TEST(MemoryFault, RunWithoutAnyMemoryEndsQuietly) {
  if (tool_is_windows_build()) GTEST_SKIP() << "the fault is made for the Linux build";
  if (!has_fault_shim()) GTEST_SKIP() << "no fault shim on this system";
#if defined(FIRMNAME_TOOL_ALLOCATES_ON_ITS_OWN)
  GTEST_SKIP() << "the sanitizer's allocator cannot be failed";
#endif
  Sandbox box;
  box.write("in/movie", "CWS");
  const Tree before = snapshot(box.root);
  const fs::path log = box.root / "fault.log";
  const auto no_memory = with_faults("malloc#1+ fail " + std::to_string(ENOMEM), log);
  const ToolRun silent = run_command(no_memory, box.root / "in", {"movie"});
  expect_silent_success(silent);
  const ToolRun verbose = run_command(no_memory, box.root / "in", {"-v", "movie"});
  EXPECT_EQ(verbose.exit_code, 1);
  EXPECT_EQ(verbose.output, "");
  EXPECT_EQ(rules_that_acted(log), "0\n0\n") << "the fault came in both runs";
  fs::remove(log);
  EXPECT_EQ(snapshot(box.root), before);
}

// POSIX files and links, moved by the Linux build.
class Moves : public ::testing::Test {
 protected:
  void SetUp() override {
    if (tool_is_windows_build()) GTEST_SKIP() << "POSIX files and links";
  }
  Sandbox box_;
};

// Every extended attribute of a file (ACLs among them), by name.
std::map<std::string, std::string> extended_attributes(const fs::path& path) {
  std::map<std::string, std::string> attributes;
  char names[1 << 16];
  const ssize_t listed = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
    char value[1 << 16];
    const ssize_t size = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
    if (size >= 0) attributes[names + at] = std::string(value, static_cast<std::size_t>(size));
  }
  return attributes;
}

// An access ACL that grants user 1000 reading besides what `mode` grants, in
// the kernel's form (version 2, then tag, permissions and id per entry).
std::string access_acl(mode_t mode) {
  std::string acl;
  fixtures::put_u32(acl, 0, 2);
  const auto entry = [&acl](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
    const std::size_t at = acl.size();
    fixtures::put_u16(acl, at, tag);
    fixtures::put_u16(acl, at + 2, permissions);
    fixtures::put_u32(acl, at + 4, id);
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  entry(0x01, (mode >> 6) & 7, kNoId);  // owner
  entry(0x02, 4, 1000);                 // user 1000
  entry(0x04, (mode >> 3) & 7, kNoId);  // group
  entry(0x10, (mode >> 3) & 7, kNoId);  // mask
  entry(0x20, mode & 7, kNoId);         // others
  return acl;
}

struct OwnerCase {
  std::string name;
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool run_as_nobody;
  uid_t arrives_owned_by;
  gid_t arrives_in_group;
  mode_t arrives_with_mode;
};

// Across volumes the copy keeps the owner where the run may give it, and
// the set-id bits only with the owner; the extended attributes and the ACL
// travel either way.
TEST_F(Moves, AcrossVolumesOwnerModeAndAttributesTravel) {
  if (!is_root()) GTEST_SKIP() << "needs root, to give files other owners";
  if (!has_other_volume(box_.root)) GTEST_SKIP() << "no second volume at " << kOtherVolume;
  const OwnerCase cases[] = {
      {"another user's set-id file, as root", kNobody, kNogroup, 06775, false, kNobody, kNogroup, 06775},
      {"a private file of user 1000, as root", 1000, 1000, 0600, false, 1000, 1000, 0600},
      {"root's set-id file, as nobody", 0, 0, 06755, true, kNobody, kNogroup, 0755},
  };
  for (const OwnerCase& owner_case : cases) {
    SCOPED_TRACE(owner_case.name);
    const Sandbox box, other(kOtherVolume);
    const fs::path source = box.write("in/update", kPackage);
    ASSERT_EQ(::chown((box.root / "in").c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(other.root.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(source.c_str(), owner_case.owner, owner_case.group), 0);
    ASSERT_EQ(::chmod(source.c_str(), owner_case.mode), 0);
    const std::string acl = access_acl(owner_case.mode);
    ASSERT_EQ(::setxattr(source.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
    ASSERT_EQ(::setxattr(source.c_str(), "user.origin", "kept", 4, 0), 0);
    const auto attributes = extended_attributes(source);
    ASSERT_EQ(attributes.size(), 2u);
    const fs::path probe = other.write("probe", "");
    if (::setxattr(probe.c_str(), "user.origin", "kept", 4, 0) != 0) GTEST_SKIP() << "/dev/shm has no user xattrs";
    fs::remove(probe);

    std::vector<std::string> command = owner_case.run_as_nobody ? kAsNobody : std::vector<std::string>{};
    command.insert(command.end(), tool_command().begin(), tool_command().end());
    expect_silent_success(run_command(command, other.root, {source.string()}));

    EXPECT_EQ(snapshot(box.root), (Tree{{"in", "folder"}}));
    EXPECT_EQ(snapshot(other.root), (Tree{{kUpdateName, describe_file(kPackage)}}));
    struct stat moved {};
    ASSERT_EQ(::stat((other.root / kUpdateName).c_str(), &moved), 0);
    EXPECT_EQ(moved.st_uid, owner_case.arrives_owned_by);
    EXPECT_EQ(moved.st_gid, owner_case.arrives_in_group);
    EXPECT_EQ(moved.st_mode & 07777, owner_case.arrives_with_mode);
    EXPECT_EQ(extended_attributes(other.root / kUpdateName), attributes);
  }
}

TEST_F(Moves, SparseFileKeepsItsHolesAcrossVolumes) {
  if (!has_other_volume(box_.root)) GTEST_SKIP() << "no second volume at " << kOtherVolume;
  const Sandbox other(kOtherVolume);
  constexpr std::size_t kSize = 256u << 20;
  const std::string head = fixtures::timestamped_b("230102 0304 Update\0"s);
  const fs::path source = box_.write_sparse("in/update", head, kSize - 4, "tail");
  struct stat before {};
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  if (before.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "the file system here makes no holes";
  const Tree moving = snapshot(box_.root);

  expect_silent_success(run_tool(other.root, {source.string()}));
  EXPECT_EQ(snapshot(box_.root), (Tree{{"in", "folder"}}));
  EXPECT_EQ(snapshot(other.root), (Tree{{kUpdateName, moving.at("in/update")}}));
  struct stat moved {};
  ASSERT_EQ(::stat((other.root / kUpdateName).c_str(), &moved), 0);
  EXPECT_LE(moved.st_blocks * 512, 1 << 20)
      << "of " << kSize << " bytes, " << before.st_blocks * 512 << " on disk before the move";
}

TEST_F(Moves, SymbolicLinkMovesAsTheSameLinkAcrossVolumes) {
  if (!has_other_volume(box_.root)) GTEST_SKIP() << "no second volume at " << kOtherVolume;
  const Sandbox other(kOtherVolume);
  const fs::path target = box_.write("in/update", kPackage);
  fs::create_symlink(target, box_.root / "in/link");
  expect_silent_success(run_tool(other.root, {(box_.root / "in/link").string()}));
  EXPECT_EQ(snapshot(box_.root), (Tree{{"in", "folder"}, {"in/update", describe_file(kPackage)}}));
  EXPECT_EQ(snapshot(other.root), (Tree{{kUpdateName, "link to " + target.string()}}));
}

// /dev/stdin and /dev/fd/N lead to links in /proc, which stand for the
// run's open files: renaming such a link would rename a name of the system.
TEST_F(Moves, LinkIntoProcIsLeftAlone) {
  const fs::path movie = box_.write("in/movie", "CWS");
  fs::create_symlink("/proc/self/fd/0", box_.root / "in/stdin");
  fs::create_symlink("/dev/fd/0", box_.root / "in/fd");
  const Tree before = snapshot(box_.root);
  // The tool's standard input is the movie, so each link leads to it.
  std::vector<std::string> command = {"sh", "-c", "exec \"$@\" < \"$0\"", movie.string()};
  command.insert(command.end(), tool_command().begin(), tool_command().end());
  for (const char* link : {"in/stdin", "in/fd"}) {
    expect_silent_success(run_command(command, box_.root, {(box_.root / link).string()}));
  }
  EXPECT_EQ(snapshot(box_.root), before);
}

}  // namespace
}  // namespace firmname::e2e
