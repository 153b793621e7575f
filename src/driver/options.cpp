#include "driver/options.h"

#include "driver/quoted_name.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/folders.h"

namespace firmname {

namespace {

using platform::NativeView;

bool equals_ascii(NativeView text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (std::size_t k = 0; k < ascii.size(); ++k) {
    if (text[k] != static_cast<platform::NativeChar>(ascii[k])) return false;
  }
  return true;
}

// Starts from a fresh result, so the options and files read before the error are dropped.
ParsedCommandLine usage_error(std::string message) {
  ParsedCommandLine parsed;
  parsed.command = Command::usage_error;
  parsed.error = std::move(message);
  return parsed;
}

std::string quoted(NativeView text) { return quoted_in_message(platform::native_to_utf8(text)); }

// Sets the flag that a short option letter stands for; false for no such letter.
bool set_short_option(char letter, ParsedCommandLine& parsed) {
  switch (letter) {
    case 'n':
      parsed.options.dry_run = true;
      return true;
    case 'v':
      parsed.options.verbose = true;
      return true;
    case 'r':
      parsed.options.recursive = true;
      return true;
    case 'h':
      parsed.command = Command::help;
      return true;
    default:
      return false;
  }
}

// The number of jobs: decimal ASCII digits, 1 to kMaxJobs.
std::optional<unsigned> jobs_from(NativeView text) {
  // Four digits are enough for kMaxJobs and keep the sum far from overflow. Leading zeros count as
  // digits: "0008" gives 8, "00008" is refused.
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned jobs = 0;
  for (const platform::NativeChar digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    // For "16" the value goes from 0 to 1, then to 1 * 10 + 6 = 16.
    jobs = jobs * 10 + static_cast<unsigned>(digit - '0');
  }
  if (jobs == 0 || jobs > kMaxJobs) return std::nullopt;
  return jobs;
}

std::string jobs_error(NativeView value) {
  return "option '--jobs' needs a number from 1 to " + std::to_string(kMaxJobs) + ", not " + quoted(value);
}

// The long options that take a value (--name VALUE or --name=VALUE), and
// what the value is.
struct ValueOption {
  std::string_view name;
  std::string_view value;
};
constexpr ValueOption kValueOptions[] = {
    {"--models", "a file"}, {"--into", "a folder"}, {"--jobs", "a number"}, {"--log", "a file"}, {"--undo", "a file"}};

const ValueOption* value_option(NativeView name) {
  for (const ValueOption& option : kValueOptions) {
    if (equals_ascii(name, option.name)) return &option;
  }
  return nullptr;
}

ParsedCommandLine exclusive_folders_error() {
  return usage_error("options '--in-place' and '--into' exclude each other");
}

// Sets where files named from their content go; false when another place
// was chosen already.
bool set_content_name_folder(ContentNameFolder folder, Options& options) {
  // Choosing the same place twice is accepted, so a second --into simply replaces the folder of
  // the first.
  if (options.content_names != ContentNameFolder::working_folder && options.content_names != folder) return false;
  options.content_names = folder;
  return true;
}

// A FILE argument, or the names its wildcards stand for where the program
// expands them itself (Windows); never an option's value.
void add_file(const platform::NativeChar* argument, Options& options) {
  std::vector<platform::NativeString> names;
  if (!platform::expand_wildcards(argument, options.hidden, names)) {
    options.files.push_back(argument);
    return;
  }
  for (platform::NativeString& name : names) {
    options.files.push_back(options.expanded_names.emplace_back(std::move(name)).c_str());
  }
}

}  // namespace

bool gives_options(int argc, const platform::NativeChar* const* argv) {
  if (argc < 2) return false;
  const NativeView first = argv[1];
  return first.size() >= 2 && first[0] == '-' && !equals_ascii(first, "--");
}

ParsedCommandLine parse_command_line(int argc, const platform::NativeChar* const* argv) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  options.any_option = gives_options(argc, argv);
  bool in_options = true;
  for (int i = 1; i < argc; ++i) {
    const NativeView argument = argv[i];
    if (!in_options || argument.size() < 2 || argument[0] != '-') {
      if (in_options && !platform::kNativeHelpSwitch.empty() && equals_ascii(argument, platform::kNativeHelpSwitch)) {
        parsed.command = Command::help;
        return parsed;
      }
      in_options = false;  // "-" alone is a file, and so is everything after the first file
      add_file(argv[i], options);
      continue;
    }
    if (equals_ascii(argument, "--")) {
      in_options = false;
      continue;
    }
    if (argument[1] != '-') {
      // A cluster of short options, such as -nv; -j takes the rest of the
      // cluster (-j8) or else the next argument (-j 8) as its number.
      for (std::size_t k = 1; k < argument.size(); ++k) {
        const auto code = static_cast<std::make_unsigned_t<platform::NativeChar>>(argument[k]);
        if (code == 'j') {
          NativeView value = argument.substr(k + 1);
          if (value.empty()) {
            if (i + 1 == argc) return usage_error("option '-j' needs a number");
            value = argv[++i];
          }
          const auto jobs = jobs_from(value);
          if (!jobs) return usage_error(jobs_error(value));
          options.jobs = *jobs;
          break;
        }
        if (code > 0x7F || !set_short_option(static_cast<char>(code), parsed)) {
          return usage_error("unrecognised option " + quoted(argument));
        }
        if (parsed.command == Command::help) return parsed;
      }
      continue;
    }
    const auto equals = argument.find('=');
    const NativeView name = argument.substr(0, equals);
    if (const ValueOption* option = value_option(name)) {
      NativeView value;
      if (equals != NativeView::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return usage_error("option '" + std::string(option->name) + "' needs " + std::string(option->value));
      }
      if (option->name == "--models") {
        options.model_table = platform::NativeString(value);
      } else if (option->name == "--log") {
        options.move_log = platform::NativeString(value);
      } else if (option->name == "--undo") {
        options.undo_log = platform::NativeString(value);
      } else if (option->name == "--into") {
        if (!set_content_name_folder(ContentNameFolder::given_folder, options)) return exclusive_folders_error();
        options.given_folder = platform::NativeString(value);
      } else {
        const auto jobs = jobs_from(value);
        if (!jobs) return usage_error(jobs_error(value));
        options.jobs = *jobs;
      }
      continue;
    }
    if (equals != NativeView::npos) return usage_error("option " + quoted(name) + " takes no value");
    if (equals_ascii(name, "--dry-run")) {
      options.dry_run = true;
    } else if (equals_ascii(name, "--verbose")) {
      options.verbose = true;
    } else if (equals_ascii(name, "--json")) {
      options.json = true;
    } else if (equals_ascii(name, "--recursive")) {
      options.recursive = true;
    } else if (equals_ascii(name, "--hidden")) {
      options.hidden = true;
    } else if (equals_ascii(name, "--in-place")) {
      if (!set_content_name_folder(ContentNameFolder::own_folder, options)) return exclusive_folders_error();
    } else if (equals_ascii(name, "--help")) {
      parsed.command = Command::help;
      return parsed;
    } else if (equals_ascii(name, "--version")) {
      parsed.command = Command::version;
      return parsed;
    } else {
      return usage_error("unrecognised option " + quoted(argument));
    }
  }
  if (options.undo_log) {
    // An undo takes its files from the log, and puts them back where the log
    // says: nothing that chooses files or places goes with it.
    if (!options.files.empty()) return usage_error("option '--undo' takes no FILE");
    if (options.move_log) return usage_error("options '--undo' and '--log' exclude each other");
    if (options.recursive || options.content_names != ContentNameFolder::working_folder || options.jobs != 0) {
      return usage_error("option '--undo' goes with none of '--recursive', '--in-place', '--into' and '--jobs'");
    }
    return parsed;
  }
  if (options.any_option && options.files.empty()) return usage_error("missing file operand");
  // A recursive run keeps the files of a tree in the tree: a name from the
  // content stays in the file's own folder unless --into says otherwise.
  if (options.recursive && options.content_names == ContentNameFolder::working_folder) {
    options.content_names = ContentNameFolder::own_folder;
  }
  return parsed;
}

}  // namespace firmname
