/*
 * Runs a command-line tool as a child process for end-to-end tests and turns the results into text
 * that can be compared. The command words live in one shared list, set through set_tool_command;
 * the run functions fork, redirect the standard streams and gather output and exit status into a
 * ToolRun. Two helpers build altered word lists, for a copied executable or a preloaded shim, in
 * the form run_command takes. Folder contents are compared through snapshot, which describes files
 * in the same form as describe_file.
 */
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "fixtures/packages.h"

namespace firmname::e2e {

namespace {

std::vector<std::string>& command_storage() {
  static std::vector<std::string> command;
  return command;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t fnv1a(std::istream& in) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  char chunk[1 << 16];
  // A short last chunk makes read fail, so gcount keeps that tail in the hash: 70000 bytes arrive
  // as 65536, then 4464 with a failed read, and the next pass gets 0 and stops.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    for (std::streamsize k = 0; k < in.gcount(); ++k) {
      hash = (hash ^ static_cast<unsigned char>(chunk[k])) * 0x100000001b3ULL;
    }
  }
  return hash;
}

std::string describe(std::uint64_t size, std::uint64_t hash) {
  std::ostringstream text;
  // The size goes in before std::hex, so it stays decimal and only the hash is hexadecimal.
  text << "file " << size << " bytes, fnv " << std::hex << hash;
  return text.str();
}

// Files above this size are sparse test files of zeros: their size and
// modification time stand for their content, rather than reading gigabytes.
constexpr std::uintmax_t kLargestHashedFile = 512u << 20;

std::string describe_file_at(const fs::path& path) {
  const std::uintmax_t size = fs::file_size(path);
  // A file of exactly 512 MiB is still hashed. Above that, the text can match only another
  // snapshot, not a describe_file result.
  if (size > kLargestHashedFile) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return "file " + std::to_string(size) + " bytes, modified " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
  }
  std::ifstream in(path, std::ios::binary);
  return describe(size, fnv1a(in));
}

}  // namespace

void set_tool_command(std::vector<std::string> command) { command_storage() = std::move(command); }
const std::vector<std::string>& tool_command() { return command_storage(); }
// The last word counts as the executable, as in with_copied_executable, so launcher words may
// stand before it.
bool tool_is_windows_build() { return !tool_command().empty() && tool_command().back().ends_with(".exe"); }

ToolRun run_tool(const fs::path& cwd, const std::vector<std::string>& arguments, std::chrono::seconds timeout) {
  return run_command(tool_command(), cwd, arguments, timeout);
}

namespace {

// Starts `command` followed by `arguments` in the folder `cwd`, reading
// nothing, writing to `output` and `errors`.
pid_t start_process(const std::vector<std::string>& command, const fs::path& cwd,
                    const std::vector<std::string>& arguments, int output, int errors) {
  std::vector<std::string> words = command;
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change from here until execvp.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(errors, 2);
    // _exit ends the child without running exit handlers or flushing buffers copied from the test
    // process. Code 126 means the folder could not be entered, 127 that the program could not be
    // started.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return child;
}

}  // namespace

ToolRun run_command(const std::vector<std::string>& command, const fs::path& cwd,
                    const std::vector<std::string>& arguments, std::chrono::seconds timeout) {
  char output_path[] = "/tmp/firmname-e2e-output-XXXXXX";
  char error_path[] = "/tmp/firmname-e2e-errors-XXXXXX";
  // mkstemp fills in the X's in place, so the arrays must be writable. Files rather than pipes
  // mean the child cannot block on a full pipe while the loop below only polls.
  const int output = ::mkstemp(output_path);
  const int errors = ::mkstemp(error_path);
  ToolRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = start_process(command, cwd, arguments, output, errors);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() - start > timeout) {
      // The blocking wait after the kill reaps the child, so no zombie remains.
      run.timed_out = true;
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // After a timeout or death by signal, exit_code keeps its initial value.
  if (!run.timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  ::close(output);
  ::close(errors);
  run.standard_output = read_all(output_path);
  run.standard_error = read_all(error_path);
  // Standard output comes first, then errors, whatever order the tool wrote them in.
  run.output = run.standard_output + run.standard_error;
  ::unlink(output_path);
  ::unlink(error_path);
  return run;
}

// Gives the tool a pseudo-terminal as standard error while standard output still goes to a file.
// No time limit applies, and `timed_out` and `took` are left as ToolRun initialises them.
ToolRun run_tool_with_terminal(const fs::path& cwd, const std::vector<std::string>& arguments) {
  ToolRun run;
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return run;
  char output_path[] = "/tmp/firmname-e2e-output-XXXXXX";
  const int output = ::mkstemp(output_path);
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
  const int errors = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
  const pid_t child = start_process(tool_command(), cwd, arguments, output, errors);
  ::close(errors);  // the tool's copy is the only one left
  // Read while the tool runs, so that it never waits for room on the
  // terminal; the read fails once no one has the terminal open any more.
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, chunk, sizeof chunk);
    if (got <= 0) break;
    run.standard_error.append(chunk, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  ::close(terminal);
  ::close(output);
  run.standard_output = read_all(output_path);
  run.output = run.standard_output + run.standard_error;
  ::unlink(output_path);
  return run;
}

std::vector<std::string> with_copied_executable(std::vector<std::string> command, const fs::path& folder,
                                                const std::string* models_ini) {
  fs::create_directories(folder);
  const fs::path original = command.back();
  const fs::path copy = folder / original.filename();
  fs::copy_file(original, copy);
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // run. A null pointer writes no file, an empty string an empty one.
  if (models_ini != nullptr) std::ofstream(folder / "models.ini", std::ios::binary) << *models_ini;
  command.back() = copy.string();
  return command;
}

// The fault shim that a Linux tool may be run with; "" where the tests have
// none.
#if defined(FIRMNAME_FAULT_SHIM)
const char* const kFaultShim = FIRMNAME_FAULT_SHIM;
#else
const char* const kFaultShim = "";
#endif

std::vector<std::string> with_faults(const std::string& faults, const fs::path& log,
                                     const std::vector<std::string>& command) {
  // Going through env sets the variables for the child alone, not for the test process. The
  // executable stays the last word, as tool_command's users expect.
  std::vector<std::string> with_shim = {"env", std::string("LD_PRELOAD=") + kFaultShim, "FIRMNAME_FAULTS=" + faults,
                                        "FIRMNAME_FAULT_LOG=" + log.string()};
  with_shim.insert(with_shim.end(), command.begin(), command.end());
  return with_shim;
}

Tree snapshot(const fs::path& root) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: fs::relative would follow a link to its target.
    const std::string name = it->path().lexically_relative(root).generic_string();
    // symlink_status looks at the link itself; plain status would report its target and the link
    // branch could never be reached.
    const auto status = it->symlink_status();
    if (fs::is_regular_file(status)) {
      tree[name] = describe_file_at(it->path());
    } else if (fs::is_directory(status)) {
      tree[name] = "folder";
    } else if (fs::is_fifo(status)) {
      tree[name] = "fifo";
    } else if (fs::is_symlink(status)) {
      tree[name] = "link to " + fs::read_symlink(it->path()).string();
    } else {
      tree[name] = "other";
    }
  }
  return tree;
}

// Gives expected content the text that snapshot gives a file of the same bytes, up to the hashing
// limit.
std::string describe_file(const std::string& content) {
  std::istringstream in(content);
  return describe(content.size(), fnv1a(in));
}

void expect_silent_success(const ToolRun& run) {
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, "");
}

std::string large_package(std::size_t size) {
  // The explicit length 19 keeps the trailing zero byte, which a plain C string conversion would
  // drop.
  std::string package = fixtures::timestamped_b(std::string_view("230102 0304 Update\0", 19));
  // The fixed seed yields the same bytes on every run. A `size` below the fixture's own length
  // returns the fixture uncut.
  std::mt19937 random(12345);
  while (package.size() < size) package.push_back(static_cast<char>(random() & 0xFF));
  return package;
}

bool is_root() { return ::geteuid() == 0; }

bool has_fault_shim() { return *kFaultShim != '\0'; }

std::string with_slashes(std::string text) {
  // Elsewhere a backslash is an ordinary file name character, so the text is left alone.
  if (tool_is_windows_build()) std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string rules_that_acted(const fs::path& log) { return read_all(log); }

// For a count of 3 this is "0\n1\n2\n", so a log equals it only when each rule is listed once, in
// ascending order.
std::string all_rules_acted(std::size_t count) {
  std::string acted;
  for (std::size_t rule = 0; rule < count; ++rule) acted += std::to_string(rule) + "\n";
  return acted;
}

bool has_other_volume(const fs::path& here) {
  struct stat other {
  }, local{};
  // Differing device numbers mean separate file systems, between which a rename fails. If either
  // stat call fails, the answer is false.
  return ::stat(kOtherVolume.c_str(), &other) == 0 && S_ISDIR(other.st_mode) && ::stat(here.c_str(), &local) == 0 &&
         other.st_dev != local.st_dev;
}

}  // namespace firmname::e2e
