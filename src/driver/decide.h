// The first step for a file: load it, classify it and decide its new name,
// or why it keeps its name. Only reads, so it may run for several files at
// once.
#pragma once

#include "driver/file_outcome.h"

namespace firmname {

FileOutcome decide(const platform::NativeChar* source_path);

}  // namespace firmname
