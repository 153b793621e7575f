// A run over the files of the command line: each file argument, and with
// --recursive every file in each folder argument, decided on several
// threads at once and applied and reported one after another in that order,
// so that the outcome is the same for any number of jobs.
#pragma once

#include "driver/options.h"

namespace firmname {

// True when every file was handled as its content says (see is_failure).
bool run_files(const Options& options);

}  // namespace firmname
