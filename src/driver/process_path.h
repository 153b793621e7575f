// The one thing the program does: give one file the name its content calls for.
#pragma once

#include "platform/platform.h"

namespace firmname {

// Loads the file at `source_path`, asks the recognition chain for a new name
// and moves the file there. Silent; a file that is not recognised, or whose
// new name cannot be applied, stays as it was.
void process_path(const platform::NativeChar* source_path);

}  // namespace firmname
