// What --help and --version print.
#pragma once

#include <string_view>

namespace firmname {

// The help text, as the README's section on options shows it.
extern const std::string_view kHelpText;
// "firmname VERSION" and a line end.
extern const std::string_view kVersionText;
// The hint that follows a usage error.
extern const std::string_view kUsageHint;

}  // namespace firmname
