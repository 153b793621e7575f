// The second step for a file, taken in the order of the arguments: the
// move, or in a dry run a look at whether the move would find its target
// free.
#pragma once

#include <set>

#include "driver/file_outcome.h"

namespace firmname {

// The names earlier files of a dry run would have taken, so that a later
// file that wants one of them hears what the real run would tell it.
using NamesTakenInDryRun = std::set<platform::NativeString>;

void apply(FileOutcome& outcome, bool dry_run, NamesTakenInDryRun& taken);

}  // namespace firmname
