// A run over the files of the command line: each file argument, and with
// --recursive every file in each folder argument, decided on several
// threads at once and applied and reported one after another in that order,
// so that the outcome is the same for any number of jobs.
#pragma once

#include "driver/move_log.h"
#include "driver/options.h"
#include "driver/report.h"

namespace firmname {

// True when every file was handled as its content says (see is_failure).
// A line of the run that could not be written leaves why in `write_error`.
// Each move made is appended to `move_log` when it is open.
bool run_files(const Options& options, MoveLog& move_log, WriteError& write_error);

}  // namespace firmname
