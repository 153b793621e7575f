// firmname [OPTION]... FILE...: renames each FILE after its content. Without
// options it prints nothing and exits 0 whatever becomes of the files.
#include <cstdlib>
#include <exception>
#include <string>

#include "driver/move_log.h"
#include "driver/options.h"
#include "driver/quoted_name.h"
#include "driver/report.h"
#include "driver/run_files.h"
#include "driver/undo.h"
#include "driver/usage.h"
#include "platform/entry.h"
#include "platform/folders.h"
#include "platform/output.h"
#include "platform/places.h"
#include "sources/model_table.h"

namespace firmname {

namespace {

constexpr int kExitHandled = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;

// How a run that is cut short ends: as every run without options does, and
// as a failure with them. Set before anything can fail.
int exit_status_if_cut_short = kExitHandled;

// Where std::terminate leads. With no memory at all (an address space limit
// just above what loading the program takes), even the pool kept for the
// exceptions of running out is missing, so the first bad_alloc cannot be
// made and terminate follows, with no exception in flight: the run ends as
// the catch in firmname_main would end it, rather than by an abort with a
// message. A terminate with an exception in flight is a fault of the
// program, and aborts as it always does.
[[noreturn]] void end_cut_short() {
  if (std::current_exception()) std::abort();
  std::_Exit(exit_status_if_cut_short);
}

void print(platform::OutputStream stream, std::string_view text) { platform::write_output(stream, text); }

// A line that could not be written makes a run with options a failure,
// which is said once, at the end.
int with_write_error(int exit_status, const WriteError& write_error) {
  if (!write_error) return exit_status;
  print(platform::OutputStream::standard_error, "firmname: write error: " + *write_error + "\n");
  return kExitFailures;
}

int usage_error(std::string_view message) {
  print(platform::OutputStream::standard_error, "firmname: " + std::string(message) + "\n");
  print(platform::OutputStream::standard_error, kUsageHint);
  return kExitUsage;
}

int run(int argc, platform::NativeChar** argv) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  WriteError write_error;
  switch (parsed.command) {
    case Command::help:
      write_line(platform::OutputStream::standard_output, kHelpText, write_error);
      return with_write_error(kExitHandled, write_error);
    case Command::version:
      write_line(platform::OutputStream::standard_output, kVersionText, write_error);
      return with_write_error(kExitHandled, write_error);
    case Command::usage_error:
      return usage_error(parsed.error);
    case Command::run:
      break;
  }
  const Options& options = parsed.options;
  if (options.model_table) {
    if (!platform::can_read_regular_file(*options.model_table)) {
      return usage_error("cannot read the model table " +
                         quoted_in_message(platform::native_to_utf8(*options.model_table)));
    }
    use_model_table(*options.model_table);
  }
  if (options.content_names == ContentNameFolder::given_folder) {
    const auto folder = platform::status_of(options.given_folder.c_str());
    if (!folder || folder->kind != platform::EntryKind::folder) {
      return usage_error("no folder " + quoted_in_message(platform::native_to_utf8(options.given_folder)) +
                         " to put files into");
    }
  }
  if (options.undo_log) {
    platform::LoadedFile log;
    if (platform::load_regular_file({nullptr, *options.undo_log}, log).status != platform::LoadStatus::loaded) {
      return usage_error("cannot read the log " + quoted_in_message(platform::native_to_utf8(*options.undo_log)));
    }
    // A name taken from the content may go back to any folder the log
    // names, so only a log of the user's own is taken: one that another
    // user could have written (for a run as root, say) is refused.
    if (!platform::written_by_this_user_alone(*options.undo_log)) {
      std::string message = "the log ";
      message += quoted_in_message(platform::native_to_utf8(*options.undo_log));
      message += " is not this user's alone: another user could have written it";
      return usage_error(message);
    }
    const bool all_undone = undo_moves(log.content(), options, write_error);
    return with_write_error(all_undone ? kExitHandled : kExitFailures, write_error);
  }
  MoveLog move_log;
  if (options.move_log && !options.dry_run) {  // a dry run moves nothing, so it logs nothing
    // Lines are only ever added to a log: a file that holds anything else
    // (a FILE that the shell put after --log, say) is not one.
    platform::LoadedFile existing;
    if (platform::load_regular_file({nullptr, *options.move_log}, existing).status == platform::LoadStatus::loaded &&
        !parse_move_log(existing.content()).malformed.empty()) {
      std::string message = "the log ";
      message += quoted_in_message(platform::native_to_utf8(*options.move_log));
      message += " holds lines that are no log's";
      return usage_error(message);
    }
    std::string error;
    move_log.file = platform::open_for_appending(*options.move_log, error);
    if (!move_log.file) {
      return usage_error("cannot open the log " + quoted_in_message(platform::native_to_utf8(*options.move_log)) +
                         ": " + error);
    }
  }
  const bool all_handled = run_files(options, move_log, write_error);
  if (move_log.error) {
    print(platform::OutputStream::standard_error, "firmname: cannot write the log: " + *move_log.error + "\n");
    return with_write_error(kExitFailures, write_error);
  }
  if (!options.any_option) return kExitHandled;
  return with_write_error(all_handled ? kExitHandled : kExitFailures, write_error);
}

}  // namespace

}  // namespace firmname

int firmname_main(int argc, firmname::platform::NativeChar** argv) {
  firmname::exit_status_if_cut_short =
      firmname::gives_options(argc, argv) ? firmname::kExitFailures : firmname::kExitHandled;
  std::set_terminate(firmname::end_cut_short);
  try {
    return firmname::run(argc, argv);
  } catch (...) {
    // Only memory for the command line itself can run out here.
    return firmname::exit_status_if_cut_short;
  }
}
