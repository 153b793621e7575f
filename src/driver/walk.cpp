#include "driver/walk.h"

#include <algorithm>
#include <memory>

namespace firmname {

FolderWalk::FolderWalk(const platform::NativeChar* folder, const platform::FileIdentity& identity, HiddenEntries hidden,
                       SeenFiles& seen)
    : hidden_(hidden), seen_(seen), argument_(OpenFolder{}) {
  argument_->trail =
      std::make_shared<const platform::FolderTrail>(platform::FolderTrail{nullptr, folder, folder, identity});
}

bool FolderWalk::lies_in_itself(const platform::FileIdentity& identity) const {
  return std::any_of(open_.begin(), open_.end(),
                     [&](const OpenFolder& folder) { return folder.trail->identity == identity; });
}

void FolderWalk::enter(OpenFolder folder, platform::NativeString path, std::vector<WalkItem>& out) {
  if (!platform::list_folder(folder.trail, folder.entries, &folder.untold)) {
    out.push_back({std::move(path), {}, std::nullopt, 0, WalkProblem::unreadable, std::move(folder.untold)});
  } else {
    open_.push_back(std::move(folder));
  }
}

bool FolderWalk::step(std::vector<WalkItem>& out) {
  if (argument_) {
    OpenFolder argument = std::move(*argument_);
    argument_.reset();
    platform::NativeString path = argument.trail->path;
    enter(std::move(argument), std::move(path), out);
    return !open_.empty();
  }
  while (!open_.empty()) {
    OpenFolder& current = open_.back();
    if (current.next == current.entries.size()) {
      open_.pop_back();
      continue;
    }
    platform::FolderEntry& entry = current.entries[current.next++];
    // Passed over before anything is asked of it: not even a folder that
    // cannot be read is reported.
    if (entry.hidden && hidden_ == HiddenEntries::skipped) continue;
    platform::NativeString path = platform::join_path(current.trail->path, entry.name);
    switch (entry.kind) {
      case platform::EntryKind::regular_file:
        if (seen_.insert(entry.identity).second) {
          out.push_back(
              {std::move(path), {current.trail, std::move(entry.name)}, entry.identity, entry.size, WalkProblem::none});
        }
        break;
      case platform::EntryKind::unreadable:
        out.push_back({std::move(path), {}, std::nullopt, 0, WalkProblem::unreadable, current.untold});
        break;
      case platform::EntryKind::folder: {
        if (lies_in_itself(entry.identity)) {
          out.push_back({std::move(path), {}, std::nullopt, 0, WalkProblem::folder_loop});
          break;
        }
        OpenFolder inner;
        inner.trail = std::make_shared<const platform::FolderTrail>(
            platform::FolderTrail{current.trail, std::move(entry.name), path, entry.identity});
        enter(std::move(inner), std::move(path), out);  // `current` and `entry` are not used past this
        return true;
      }
      case platform::EntryKind::link:
      case platform::EntryKind::other:
        break;
    }
  }
  return false;
}

void walk_folder(const platform::NativeChar* folder, const platform::FileIdentity& identity, HiddenEntries hidden,
                 SeenFiles& seen, std::vector<WalkItem>& out) {
  FolderWalk walk(folder, identity, hidden, seen);
  while (walk.step(out)) {
  }
}

}  // namespace firmname
