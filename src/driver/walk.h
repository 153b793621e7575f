// The files below a folder, in the order a recursive run takes them.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/folders.h"
#include "platform/platform.h"

namespace firmname {

enum class WalkProblem {
  none,
  unreadable_folder,  // it could not be listed
  folder_loop,        // it is one of the folders it lies in
};

// One file found, or one folder the walk could not enter (then `problem`
// says why).
struct WalkItem {
  platform::NativeString path;
  std::uint64_t size = 0;  // as listed
  WalkProblem problem = WalkProblem::none;
};

// Files a run has taken already, by identity.
using SeenFiles = std::unordered_set<platform::FileIdentity, platform::FileIdentityHash>;

// Appends to `out` every regular file in `folder` and its subfolders, depth
// first, the entries of each folder in the order list_folder gives them.
// Links met on the way are not followed, nor taken (as `find -type f` does),
// and neither are FIFOs, sockets or devices. A file in `seen` (another name
// of a file taken before, or a folder walked twice) is passed over; each file
// taken is added to it. A folder that cannot be listed, or that leads back
// to one it lies in, is appended as an item with its problem, and the walk
// goes on.
void walk_folder(const platform::NativeChar* folder, SeenFiles& seen, std::vector<WalkItem>& out);

}  // namespace firmname
