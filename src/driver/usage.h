// What --help and --version print.
#pragma once

#include <string_view>

namespace firmname {

// The help text, as the README's section on options shows it.
extern const std::string_view kHelpText;
// "firmname VERSION", the copyright line and the licence, as GNU tools
// print them.
extern const std::string_view kVersionText;
// The hint that follows a usage error.
extern const std::string_view kUsageHint;

}  // namespace firmname
