// The second step for a file, taken in the order of the arguments: the
// move, or in a dry run a look at whether the move would find its target
// free.
#pragma once

#include "driver/file_outcome.h"

namespace firmname {

void apply(FileOutcome& outcome, bool dry_run);

}  // namespace firmname
