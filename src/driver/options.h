// The command line: options first (POSIX style), then the files.
#pragma once

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

namespace firmname {

// Where a file named from its content goes (a name built from its path
// keeps it in its own folder whatever this says): by default the working
// folder, and in a recursive run the file's own folder, every file
// argument's too.
enum class ContentNameFolder { working_folder, own_folder, given_folder };

// Files that `--jobs` may have loaded and classified at once, at most.
inline constexpr unsigned kMaxJobs = 1024;

struct Options {
  bool dry_run = false;
  bool verbose = false;
  bool json = false;
  bool recursive = false;
  bool hidden = false;  // --hidden: a recursive run walks hidden files and folders too
  ContentNameFolder content_names = ContentNameFolder::working_folder;
  platform::NativeString given_folder;  // --into
  unsigned jobs = 0;                    // 0: one per processor
  // Any option given (the "--" that ends them aside). Only then does the
  // exit status tell failures: drop targets and scripts rely on 0.
  bool any_option = false;
  std::optional<platform::NativeString> model_table;
  std::optional<platform::NativeString> move_log;  // --log: appended to for every move made
  std::optional<platform::NativeString> undo_log;  // --undo: the log whose moves are taken back
  std::vector<const platform::NativeChar*> files;  // in the order given, wildcards expanded
  // The names that wildcards stood for, which `files` points into: a list,
  // so that no name moves while the options are moved or grow.
  std::list<platform::NativeString> expanded_names;
};

// One line per file on standard output, the verbose way or as JSON.
inline bool prints_lines(const Options& options) { return options.verbose || options.dry_run || options.json; }

enum class Command { run, help, version, usage_error };

struct ParsedCommandLine {
  Command command = Command::run;
  Options options;
  std::string error;  // UTF-8, one line without its end, for a usage error
};

ParsedCommandLine parse_command_line(int argc, const platform::NativeChar* const* argv);

// Whether the command line gives any option, which is whether its first
// argument is one (they come first). Takes no memory, so that a run that
// cannot even hold its command line still ends with the status they ask for.
bool gives_options(int argc, const platform::NativeChar* const* argv);

}  // namespace firmname
