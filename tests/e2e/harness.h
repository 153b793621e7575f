// Runs the built tool as a subprocess on real files and takes pictures of
// folder trees, so that a test can state the whole outcome of a run.
#pragma once

#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/sandbox.h"

namespace firmname::e2e {

namespace fs = std::filesystem;

// The command that starts the tool (for example the executable, or wine and
// the Windows executable), from the test program's command line.
void set_tool_command(std::vector<std::string> command);
const std::vector<std::string>& tool_command();
// True when the tool is a Windows build (its command ends in an .exe).
bool tool_is_windows_build();

struct ToolRun {
  int exit_code = -1;  // -1 when it did not exit normally
  bool timed_out = false;
  std::string output;  // standard output, then standard error
  std::string standard_output;
  std::string standard_error;
  std::chrono::milliseconds took{};
};

// Runs `command` followed by `arguments` in the folder `cwd`. Output goes to
// a file, not a pipe (wine waits for a pipe's other users before it exits).
ToolRun run_command(const std::vector<std::string>& command, const fs::path& cwd,
                    const std::vector<std::string>& arguments, std::chrono::seconds timeout = std::chrono::seconds(60));
// run_command with the tool command.
ToolRun run_tool(const fs::path& cwd, const std::vector<std::string>& arguments,
                 std::chrono::seconds timeout = std::chrono::seconds(60));
// run_tool with standard error on a terminal of its own (a pseudo-terminal),
// as a user at a console sees it; standard_error holds what the terminal got.
ToolRun run_tool_with_terminal(const fs::path& cwd, const std::vector<std::string>& arguments);

// `command` with its executable (the last word) replaced by a copy in
// `folder`, and `models_ini`, when given, written beside the copy.
std::vector<std::string> with_copied_executable(std::vector<std::string> command, const fs::path& folder,
                                                const std::string* models_ini);

// `command` (the tool command by default) with the fault shim preloaded and
// `faults` as its rules; `log` receives the rules that acted.
std::vector<std::string> with_faults(const std::string& faults, const fs::path& log,
                                     const std::vector<std::string>& command = tool_command());

// Every entry below a folder: relative path -> what it is, with the size and
// a checksum of each regular file's content.
using Tree = std::map<std::string, std::string>;
Tree snapshot(const fs::path& root);
std::string describe_file(const std::string& content);  // as snapshot() shows a file

// The folder each case lays its files out in.
using fixtures::Sandbox;

// The tool's output with the Windows build's separators shown as "/".
std::string with_slashes(std::string text);

// A run without options must be silent and exit 0, whatever became of the
// file.
void expect_silent_success(const ToolRun& run);

// A timestamped package of `size` bytes, which moves into the working folder
// as kUpdateName: the timestamp, then bytes that do not repeat, so that a
// copy cut short or put together wrongly shows.
std::string large_package(std::size_t size);
inline const std::string kUpdateName = "230102 0304 Update.DB2010_CID29_RED";
// A size of more than two chunks of the copy to another volume, and not a
// whole number of them, so that a fault can come in the middle of a copy.
inline constexpr std::size_t kSizeOfSeveralCopyChunks = (3u << 20) + 5;

// The other volume that moves across volumes go to, where the machine has it.
inline const fs::path kOtherVolume = "/dev/shm";
// Whether kOtherVolume is a folder on another volume than `here`.
bool has_other_volume(const fs::path& here);
// The tests run as root (they may then mount, and give files other owners).
bool is_root();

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

// Whether the Linux tool can be run with the fault shim (fault_shim.cpp),
// which makes a fault happen when the tool reaches a chosen call.
bool has_fault_shim();
// What a fault log holds: the number of each rule that acted, a line each.
std::string rules_that_acted(const fs::path& log);
// The log of a run where each of `count` rules acted.
std::string all_rules_acted(std::size_t count);

}  // namespace firmname::e2e
