// End-to-end cases of the move itself: what travels with a file to another
// volume, and what a run leaves when another program, a signal, a limit or a
// failing call comes in its way. Faults happen at a controlled point: the
// Linux tool runs with fault_shim.cpp preloaded, which acts when the tool
// reaches a given call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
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

namespace firmname::e2e {
namespace {

using namespace std::string_literals;

// Named from its content, so it moves into the working folder.
const std::string kPackage = large_package(kSizeOfSeveralCopyChunks);
const std::string kNewcomer = "a newer file";

// A tmpfs mounted over a folder for one test, unmounted when it goes,
// however the test ends.
class TmpfsMount {
 public:
  explicit TmpfsMount(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("firmname-e2e", folder.c_str(), "tmpfs", 0, "size=64m") == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  bool make_read_only() const {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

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
enum class Newcomer { kNone, kFileAtSource, kFifoAtSource, kFileAtTarget, kSourceTakenAway };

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
};

std::string kill_at_second_write(int signal_number) { return "pwrite#2 kill " + std::to_string(signal_number); }
// The target's file system refuses unnamed files (O_TMPFILE): the copy has a
// temporary name.
const std::string kNoUnnamedFiles = "tmpfile#0 fail " + std::to_string(EOPNOTSUPP);
std::string with_named_copy(const std::string& rule) { return kNoUnnamedFiles + ";" + rule; }

// The first status asked after the load, while the file is decided.
const std::string kAfterTheLoad = "fstatat#2";

const FaultCase kFaultCases[] = {
    {"NameSwappedForANewerFileDuringTheScan", Where::kSameVolume, kAfterTheLoad + " rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"NameSwappedForAFifoDuringTheScan", Where::kSameVolume, kAfterTheLoad + " rename {newcomer} -> {source}",
     Newcomer::kFifoAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"NameSwappedDuringTheScanAcrossVolumes", Where::kOtherVolume, kAfterTheLoad + " rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly},
    // Between the last check of the name and the rename itself: what was
    // renamed is put back.
    {"NameSwappedForAFifoJustBeforeTheRename", Where::kSameVolume, "renameat2 rename {newcomer} -> {source}",
     Newcomer::kFifoAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"NameSwappedForANewerFileJustBeforeTheRename", Where::kSameVolume, "renameat2 rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kLeftAlone, 0, Runner::kDirectly},
    // Another run moves the file elsewhere while this one copies it: one of
    // the two copies goes.
    {"SourceMovedAwayDuringTheCopy", Where::kOtherVolume, "fsync rename {source} -> {newcomer}",
     Newcomer::kSourceTakenAway, Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"NewerFilePutAtTheOldNameDuringTheCopy", Where::kOtherVolume, "fsync rename {newcomer} -> {source}",
     Newcomer::kFileAtSource, Outcome::kMoved, 0, Runner::kDirectly},
    {"SourceWrittenDuringTheCopy", Where::kOtherVolume, "pwrite#2 rewrite {source}", Newcomer::kNone,
     Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"NewNameTakenDuringTheCopy", Where::kOtherVolume, "fsync rename {newcomer} -> {target}", Newcomer::kFileAtTarget,
     Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"InterruptedCopy", Where::kOtherVolume, kill_at_second_write(SIGINT), Newcomer::kNone, Outcome::kLeftAlone, SIGINT,
     Runner::kDirectly},
    {"KilledCopy", Where::kOtherVolume, kill_at_second_write(SIGKILL), Newcomer::kNone, Outcome::kLeftAlone, SIGKILL,
     Runner::kDirectly},
    {"InterruptedNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGINT)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGINT, Runner::kDirectly},
    {"TerminatedNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGTERM)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGTERM, Runner::kDirectly},
    {"HungUpNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGHUP)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGHUP, Runner::kDirectly},
    {"QuitNamedCopy", Where::kOtherVolume, with_named_copy(kill_at_second_write(SIGQUIT)), Newcomer::kNone,
     Outcome::kLeftAlone, SIGQUIT, Runner::kDirectly},
    {"FileSizeLimit", Where::kOtherVolume, "", Newcomer::kNone, Outcome::kLeftAlone, 0, Runner::kUnderFileSizeLimit},
    {"FileSizeLimitNamedCopy", Where::kOtherVolume, kNoUnnamedFiles, Newcomer::kNone, Outcome::kLeftAlone, 0,
     Runner::kUnderFileSizeLimit},
    {"NoMemoryForTheCopy", Where::kOtherVolume, "big_malloc#0 fail " + std::to_string(ENOMEM), Newcomer::kNone,
     Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"CopyCannotBeFlushed", Where::kOtherVolume, "fsync fail " + std::to_string(EIO), Newcomer::kNone,
     Outcome::kLeftAlone, 0, Runner::kDirectly},
    {"FolderCannotBeFlushed", Where::kOtherVolume, "fsync#2 fail " + std::to_string(EIO), Newcomer::kNone,
     Outcome::kMoved, 0, Runner::kDirectly},
    {"ModeRefusedByTheTarget", Where::kOtherVolume, "fchmod#0 fail " + std::to_string(EPERM), Newcomer::kNone,
     Outcome::kMoved, 0, Runner::kDirectly},
    {"WriteOnlyDropFolder", Where::kWriteOnlyTarget, "", Newcomer::kNone, Outcome::kMoved, 0, Runner::kAsNobody},
    {"SourceOnAReadOnlyVolume", Where::kReadOnlySource, "", Newcomer::kNone, Outcome::kLeftAlone, 0, Runner::kDirectly},
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class MoveFault : public ::testing::TestWithParam<FaultCase> {};

// Runs the tool on the package while the case's fault happens, and checks
// both folders whole: the source's and the working folder, where the
// package moves and where any temporary copy would be left.
TEST_P(MoveFault, LeavesBothFoldersWhole) {
  const FaultCase& fault = GetParam();
  const bool linux_only = !fault.faults.empty() || fault.runner != Runner::kDirectly;
  if (linux_only && tool_is_windows_build()) GTEST_SKIP() << "the fault is made for the Linux build";
  if (!fault.faults.empty() && *kFaultShim == '\0') GTEST_SKIP() << "no fault shim on this system";
#if defined(FIRMNAME_TOOL_ALLOCATES_ON_ITS_OWN)
  if (fault.faults.find("malloc") != std::string::npos) GTEST_SKIP() << "the sanitizer's allocator cannot be failed";
#endif
  const bool needs_root = fault.where == Where::kReadOnlySource || fault.runner == Runner::kAsNobody;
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

  std::vector<std::string> command = fault.runner == Runner::kAsNobody             ? kAsNobody
                                     : fault.runner == Runner::kUnderFileSizeLimit ? kUnderFileSizeLimit
                                                                                   : std::vector<std::string>{};
  const fs::path log = box.root / "fault.log";
  if (fault.faults.empty()) {
    command.insert(command.end(), tool_command().begin(), tool_command().end());
  } else {
    std::string faults = fault.faults;
    replace_all(faults, "{source}", source.string());
    replace_all(faults, "{target}", (cwd / kUpdateName).string());
    replace_all(faults, "{newcomer}", newcomer.string());
    const auto faulty = with_faults(faults, log);
    command.insert(command.end(), faulty.begin(), faulty.end());
  }
  const ToolRun run = run_command(command, cwd, {source.string()});
  if (fault.ended_by == 0) {
    expect_silent_success(run);
  } else {
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, -1) << "the run should have ended by signal " << fault.ended_by;
  }
  if (!fault.faults.empty()) {
    std::string acted;
    for (std::size_t rule = 0, rules = std::count(fault.faults.begin(), fault.faults.end(), ';') + 1; rule < rules;
         ++rule) {
      acted += std::to_string(rule) + "\n";
    }
    std::ifstream in_log(log);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in_log), {}), acted) << "not every fault came";
  }

  Tree source_folder, working_folder;
  const bool moved = fault.outcome == Outcome::kMoved;
  if (fault.newcomer == Newcomer::kFileAtSource) {
    source_folder["update"] = describe_file(kNewcomer);
  } else if (fault.newcomer == Newcomer::kFifoAtSource) {
    source_folder["update"] = "fifo";
  } else if (fault.newcomer == Newcomer::kSourceTakenAway) {
    EXPECT_EQ(snapshot(newcomer_folder), (Tree{{"newcomer", describe_file(kPackage)}}));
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

// Another program cuts a file short while the tool reads its mapping: the
// file is left alone as one that cannot be read, and the run goes on.
TEST(LoadFault, FileCutShortWhileReadIsLeftAloneAndTheRunGoesOn) {
  if (tool_is_windows_build()) GTEST_SKIP() << "the fault is made for the Linux build";
  if (*kFaultShim == '\0') GTEST_SKIP() << "no fault shim on this system";
  Sandbox box;
  const fs::path cut = box.write("in/cut", kPackage);
  box.write("in/movie", "CWS");
  const fs::path log = box.root / "fault.log";
  const ToolRun run = run_command(with_faults("madvise truncate " + cut.string(), log), box.root / "in",
                                  {"-v", "-j", "1", "cut", "movie"});
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_EQ(run.standard_output, "cut: left alone: cannot be read\nmovie -> movie.swf\n");
  EXPECT_EQ(snapshot(box.root / "in"), (Tree{{"cut", describe_file("")}, {"movie.swf", describe_file("CWS")}}));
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
