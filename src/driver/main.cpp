// firmname [OPTION]... FILE...: renames each FILE after its content. Without
// options it prints nothing and exits 0 whatever becomes of the files.
#include <new>
#include <string>

#include "driver/apply.h"
#include "driver/decide.h"
#include "driver/options.h"
#include "driver/report.h"
#include "driver/usage.h"
#include "platform/entry.h"
#include "sources/model_table.h"

namespace firmname {

namespace {

constexpr int kExitHandled = 0;
constexpr int kExitFailures = 1;
constexpr int kExitUsage = 2;

void print(platform::OutputStream stream, std::string_view text) { platform::write_output(stream, text); }

int usage_error(std::string_view message) {
  print(platform::OutputStream::standard_error, "firmname: " + std::string(message) + "\n");
  print(platform::OutputStream::standard_error, kUsageHint);
  return kExitUsage;
}

// Decides, applies and reports one file. Whatever goes wrong with it (even
// memory running out) ends with this file, counted as failed.
bool handle_file(const platform::NativeChar* path, const Options& options) {
  FileOutcome outcome;
  const auto failed = [&outcome, path](Reason reason) {
    outcome = FileOutcome{};
    outcome.source_path = path;
    outcome.reason = reason;
  };
  try {
    outcome = decide(path);
    apply(outcome, options.dry_run);
  } catch (const std::bad_alloc&) {
    failed(Reason::out_of_memory);
  } catch (...) {
    failed(Reason::internal_error);
  }
  try {
    report(outcome, options);
  } catch (...) {
    // The line is lost; the outcome still counts.
  }
  return !is_failure(outcome.reason);
}

int run(int argc, platform::NativeChar** argv) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  switch (parsed.command) {
    case Command::help:
      print(platform::OutputStream::standard_output, kHelpText);
      return kExitHandled;
    case Command::version:
      print(platform::OutputStream::standard_output, kVersionText);
      return kExitHandled;
    case Command::usage_error:
      return usage_error(parsed.error);
    case Command::run:
      break;
  }
  const Options& options = parsed.options;
  if (options.model_table) {
    platform::LoadedFile table;
    if (platform::load_regular_file(options.model_table->c_str(), table) != platform::LoadStatus::loaded) {
      return usage_error("cannot read the model table '" + platform::native_to_utf8(*options.model_table) + "'");
    }
    use_model_table(*options.model_table);
  }
  bool all_handled = true;
  for (const platform::NativeChar* path : options.files) all_handled = handle_file(path, options) && all_handled;
  return options.any_option && !all_handled ? kExitFailures : kExitHandled;
}

}  // namespace

}  // namespace firmname

int firmname_main(int argc, firmname::platform::NativeChar** argv) {
  try {
    return firmname::run(argc, argv);
  } catch (...) {
    // Only memory for the command line itself can run out here. Without
    // options the run ends as it always does; with them, as a failure.
    const bool options_given = argc > 1 && argv[1] != nullptr && argv[1][0] == '-';
    return options_given ? 1 : 0;
  }
}
