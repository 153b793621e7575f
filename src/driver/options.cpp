#include "driver/options.h"

#include <string_view>
#include <type_traits>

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

ParsedCommandLine usage_error(std::string message) {
  ParsedCommandLine parsed;
  parsed.command = Command::usage_error;
  parsed.error = std::move(message);
  return parsed;
}

std::string quoted(NativeView text) {
  std::string quoted(1, '\'');
  quoted.append(platform::native_to_utf8(text)).push_back('\'');
  return quoted;
}

// Sets the flag that a short option letter stands for; false for no such letter.
bool set_short_option(char letter, ParsedCommandLine& parsed) {
  switch (letter) {
    case 'n':
      parsed.options.dry_run = true;
      return true;
    case 'v':
      parsed.options.verbose = true;
      return true;
    case 'h':
      parsed.command = Command::help;
      return true;
    default:
      return false;
  }
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, const platform::NativeChar* const* argv) {
  ParsedCommandLine parsed;
  Options& options = parsed.options;
  bool in_options = true;
  for (int i = 1; i < argc; ++i) {
    const NativeView argument = argv[i];
    if (!in_options || argument.size() < 2 || argument[0] != '-') {
      if (in_options && !platform::kNativeHelpSwitch.empty() && equals_ascii(argument, platform::kNativeHelpSwitch)) {
        parsed.command = Command::help;
        return parsed;
      }
      in_options = false;  // "-" alone is a file, and so is everything after the first file
      options.files.push_back(argv[i]);
      continue;
    }
    if (equals_ascii(argument, "--")) {
      in_options = false;
      continue;
    }
    options.any_option = true;
    if (argument[1] != '-') {
      // A cluster of short options, such as -nv.
      for (const platform::NativeChar letter : argument.substr(1)) {
        const auto code = static_cast<std::make_unsigned_t<platform::NativeChar>>(letter);
        if (code > 0x7F || !set_short_option(static_cast<char>(code), parsed)) {
          return usage_error("unrecognised option " + quoted(argument));
        }
        if (parsed.command == Command::help) return parsed;
      }
      continue;
    }
    const auto equals = argument.find('=');
    const NativeView name = argument.substr(0, equals);
    if (equals_ascii(name, "--models")) {
      if (equals != NativeView::npos) {
        options.model_table = platform::NativeString(argument.substr(equals + 1));
      } else if (i + 1 < argc) {
        options.model_table = platform::NativeString(argv[++i]);
      } else {
        return usage_error("option '--models' needs a file");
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
  if (options.any_option && options.files.empty()) return usage_error("missing file operand");
  return parsed;
}

}  // namespace firmname
