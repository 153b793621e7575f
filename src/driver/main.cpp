// firmname [OPTION]... FILE...: renames each FILE after its content. Without
// options it prints nothing and exits 0 whatever becomes of the files.
#include <new>
#include <string>

#include "driver/options.h"
#include "driver/run_files.h"
#include "driver/usage.h"
#include "platform/entry.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/output.h"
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

// options_given is set as soon as the command line is parsed, for the
// exit status of a run that ends in an exception.
int run(int argc, platform::NativeChar** argv, bool& options_given) {
  const ParsedCommandLine parsed = parse_command_line(argc, argv);
  options_given = parsed.options.any_option;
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
    if (platform::load_regular_file({nullptr, *options.model_table}, table) != platform::LoadStatus::loaded) {
      return usage_error("cannot read the model table '" + platform::native_to_utf8(*options.model_table) + "'");
    }
    use_model_table(*options.model_table);
  }
  if (options.content_names == ContentNameFolder::given_folder) {
    const auto folder = platform::status_of(options.given_folder.c_str());
    if (!folder || folder->kind != platform::EntryKind::folder) {
      return usage_error("no folder '" + platform::native_to_utf8(options.given_folder) + "' to put files into");
    }
  }
  const bool all_handled = run_files(options);
  return options.any_option && !all_handled ? kExitFailures : kExitHandled;
}

}  // namespace

}  // namespace firmname

int firmname_main(int argc, firmname::platform::NativeChar** argv) {
  bool options_given = false;
  try {
    return firmname::run(argc, argv, options_given);
  } catch (...) {
    // Only memory for the command line itself can run out here. Without
    // options (or before they are known) the run ends as it always does;
    // with them, as a failure.
    return options_given ? firmname::kExitFailures : firmname::kExitHandled;
  }
}
