#include "driver/walk.h"

#include <algorithm>

namespace firmname {

namespace {

// A folder being walked: its listing, how far the walk is through it, and
// its path.
struct OpenFolder {
  platform::FolderListing listing;
  std::size_t next = 0;
  platform::NativeString path;
};

bool lies_in_itself(const std::vector<OpenFolder>& open, const platform::FileIdentity& identity) {
  return std::any_of(open.begin(), open.end(),
                     [&](const OpenFolder& folder) { return folder.listing.identity == identity; });
}

}  // namespace

void walk_folder(const platform::NativeChar* folder, SeenFiles& seen, std::vector<WalkItem>& out) {
  // The folders from `folder` down to the one walked now. A stack of our
  // own rather than recursion, so that a deep tree cannot exhaust the
  // thread's stack.
  std::vector<OpenFolder> open(1);
  open.back().path = folder;
  if (!platform::list_folder(folder, platform::FinalLink::follow, open.back().listing)) {
    out.push_back({open.back().path, 0, WalkProblem::unreadable_folder});
    return;
  }
  while (!open.empty()) {
    OpenFolder& current = open.back();
    if (current.next == current.listing.entries.size()) {
      open.pop_back();
      continue;
    }
    const platform::FolderEntry& entry = current.listing.entries[current.next++];
    platform::NativeString path = platform::join_path(current.path, entry.name);
    if (entry.kind == platform::EntryKind::regular_file) {
      if (seen.insert(entry.identity).second) out.push_back({std::move(path), entry.size, WalkProblem::none});
    } else if (entry.kind == platform::EntryKind::folder) {
      OpenFolder inner;
      if (!platform::list_folder(path.c_str(), platform::FinalLink::refuse, inner.listing)) {
        out.push_back({std::move(path), 0, WalkProblem::unreadable_folder});
      } else if (lies_in_itself(open, inner.listing.identity)) {
        out.push_back({std::move(path), 0, WalkProblem::folder_loop});
      } else {
        inner.path = std::move(path);
        open.push_back(std::move(inner));  // `current` and `entry` are not used past this
      }
    }
  }
}

}  // namespace firmname
