// The third step for a file, in the order of the arguments: its line on
// standard output, the verbose way or as JSON, when the options ask for one.
#pragma once

#include <string>

#include "driver/file_outcome.h"
#include "driver/options.h"

namespace firmname {

// "OLD -> NEW", "OLD -> NEW (dry run)" or "OLD: left alone: REASON".
std::string verbose_line(const FileOutcome& outcome, bool dry_run);
// One JSON object, on one line.
std::string json_line(const FileOutcome& outcome, bool dry_run);

// Prints the file's line if the options ask for one.
void report(const FileOutcome& outcome, const Options& options);

}  // namespace firmname
