// --undo LOG: the moves of a logged run taken back, last first, each only
// where the file at the new name is still the one logged, that name is the
// one firmname gives its content from the old path, and the old name is
// free. Nothing is replaced.
#pragma once

#include <cstdint>
#include <span>

#include "driver/options.h"
#include "driver/report.h"

namespace firmname {

// Takes back the moves `log` holds, printing a line for each, and the
// summary. A malformed line is reported with its number on standard error,
// and then nothing is moved. True when every move was taken back or had
// been already.
bool undo_moves(std::span<const std::uint8_t> log, const Options& options, WriteError& write_error);

}  // namespace firmname
