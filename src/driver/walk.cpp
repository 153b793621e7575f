#include "driver/walk.h"

#include <algorithm>
#include <memory>

#include "platform/folders.h"

namespace firmname {

namespace {

// A folder being walked: its listing and how far the walk is through it.
struct OpenFolder {
  platform::FolderRef trail;
  std::vector<platform::FolderEntry> entries;
  std::size_t next = 0;
  std::string untold;  // why the kind of an `unreadable` entry could not be told
};

bool lies_in_itself(const std::vector<OpenFolder>& open, const platform::FileIdentity& identity) {
  return std::any_of(open.begin(), open.end(),
                     [&](const OpenFolder& folder) { return folder.trail->identity == identity; });
}

}  // namespace

void walk_folder(const platform::NativeChar* folder, const platform::FileIdentity& identity, HiddenEntries hidden,
                 SeenFiles& seen, std::vector<WalkItem>& out) {
  // The folders from `folder` down to the one walked now. A stack of our
  // own rather than recursion, so that a deep tree cannot exhaust the
  // thread's stack.
  std::vector<OpenFolder> open(1);
  open.back().trail =
      std::make_shared<const platform::FolderTrail>(platform::FolderTrail{nullptr, folder, folder, identity});
  if (!platform::list_folder(open.back().trail, open.back().entries, &open.back().untold)) {
    out.push_back({folder, {}, std::nullopt, 0, WalkProblem::unreadable, std::move(open.back().untold)});
    return;
  }
  while (!open.empty()) {
    OpenFolder& current = open.back();
    if (current.next == current.entries.size()) {
      open.pop_back();
      continue;
    }
    platform::FolderEntry& entry = current.entries[current.next++];
    // Passed over before anything is asked of it: not even a folder that
    // cannot be read is reported.
    if (entry.hidden && hidden == HiddenEntries::skipped) continue;
    platform::NativeString path = platform::join_path(current.trail->path, entry.name);
    switch (entry.kind) {
      case platform::EntryKind::regular_file:
        if (seen.insert(entry.identity).second) {
          out.push_back(
              {std::move(path), {current.trail, std::move(entry.name)}, entry.identity, entry.size, WalkProblem::none});
        }
        break;
      case platform::EntryKind::unreadable:
        out.push_back({std::move(path), {}, std::nullopt, 0, WalkProblem::unreadable, current.untold});
        break;
      case platform::EntryKind::folder: {
        if (lies_in_itself(open, entry.identity)) {
          out.push_back({std::move(path), {}, std::nullopt, 0, WalkProblem::folder_loop});
          break;
        }
        OpenFolder inner;
        inner.trail = std::make_shared<const platform::FolderTrail>(
            platform::FolderTrail{current.trail, std::move(entry.name), path, entry.identity});
        if (!platform::list_folder(inner.trail, inner.entries, &inner.untold)) {
          out.push_back({std::move(path), {}, std::nullopt, 0, WalkProblem::unreadable, std::move(inner.untold)});
        } else {
          open.push_back(std::move(inner));  // `current` and `entry` are not used past this
        }
        break;
      }
      case platform::EntryKind::link:
      case platform::EntryKind::other:
        break;
    }
  }
}

}  // namespace firmname
