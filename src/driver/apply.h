// The second step for a file, taken in the order of the arguments: the
// move, or in a dry run a look at whether the move would find its target
// free.
#pragma once

#include <map>
#include <set>

#include "driver/file_outcome.h"

namespace firmname {

// What earlier files of a dry run would have done to the names, so that a
// later file hears what the real run would tell it.
struct DryRunNames {
  // The new names they would take, each with where the file that would take
  // it is still, so that a later file is told whether it is a duplicate.
  std::map<platform::NativeString, platform::Place> taken;
  std::set<platform::NativeString> freed;  // the old names they would leave
};

void apply(FileOutcome& outcome, bool dry_run, DryRunNames& names);

}  // namespace firmname
