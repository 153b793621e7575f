// The first step for a file: load it, classify it and decide its new name,
// or why it keeps its name. It only reads, so with more than one job it runs
// for several files at once, on worker threads.
#pragma once

#include "driver/file_outcome.h"
#include "driver/options.h"
#include "driver/walk.h"

namespace firmname {

// A name taken from the content goes into the folder the options choose.
FileOutcome decide(const WalkItem& item, const Options& options);

}  // namespace firmname
