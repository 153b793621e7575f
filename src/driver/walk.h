// The files below a folder, in the order a recursive run takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"

namespace firmname {

enum class WalkProblem {
  none,
  unreadable,   // a folder that could not be listed, or an entry whose kind could not be told
  folder_loop,  // it is one of the folders it lies in
};

// One file of a run: an argument, or one a walk found (then a name in the
// folder the walk listed, and the file the listing saw), or a folder the
// walk could not enter (then `problem` says why).
struct WalkItem {
  platform::NativeString path;  // as the run shows it
  platform::Place place;
  std::optional<platform::FileIdentity> listed;
  std::uint64_t size = 0;  // as listed
  WalkProblem problem = WalkProblem::none;
  std::string problem_message = {};  // for `unreadable`: why, in the system's words
};

// What a walk does with a hidden entry (platform::FolderEntry::hidden): a
// file or folder that the system keeps out of sight, such as a version
// control system's own folder, is passed over unless the run asks for it.
enum class HiddenEntries { skipped, walked };

// Files a run has taken already, by identity.
using SeenFiles = std::unordered_set<platform::FileIdentity, platform::FileIdentityHash>;

// A walk of one folder argument taken a step at a time, so that the run can
// work on the files listed first while it lists the rest. Each step lists
// at most one folder, whole (its files are sorted, and none of them is
// moved before it is read), and appends what the walk meets up to the
// next listing; the items come in the order walk_folder gives them.
class FolderWalk {
 public:
  FolderWalk(const platform::NativeChar* folder, const platform::FileIdentity& identity, HiddenEntries hidden,
             SeenFiles& seen);
  // False once the walk is done.
  bool step(std::vector<WalkItem>& out);

 private:
  // A folder being walked: its listing and how far the walk is through it.
  struct OpenFolder {
    platform::FolderRef trail;
    std::vector<platform::FolderEntry> entries;
    std::size_t next = 0;
    std::string untold;  // why the kind of an `unreadable` entry could not be told
  };
  bool lies_in_itself(const platform::FileIdentity& identity) const;
  // Lists `folder` and walks into it, or appends why it cannot.
  void enter(OpenFolder folder, platform::NativeString path, std::vector<WalkItem>& out);

  HiddenEntries hidden_;
  SeenFiles& seen_;
  // The folders from the argument down to the one walked now. A stack of
  // our own rather than recursion, so that a deep tree cannot exhaust the
  // thread's stack.
  std::vector<OpenFolder> open_;
  std::optional<OpenFolder> argument_;  // until the first step lists it
};

// Appends to `out` every regular file in `folder` (a folder argument, whose
// identity is `identity`) and its subfolders, depth first, the entries of
// each folder in the order list_folder gives them. Links met on the way are
// not followed, nor taken (as `find -type f` does), and neither are FIFOs,
// sockets or devices; hidden files and folders are passed over too unless
// `hidden` says to walk them (`folder` itself is walked whatever its name).
// A file in `seen` (another name of a file taken before, or a folder walked
// twice) is passed over; each file taken is added to it.
// A folder that cannot be listed, an entry that cannot be told, or a folder
// that leads back to one it lies in, is appended as an item with its
// problem, and the walk goes on.
void walk_folder(const platform::NativeChar* folder, const platform::FileIdentity& identity, HiddenEntries hidden,
                 SeenFiles& seen, std::vector<WalkItem>& out);

}  // namespace firmname
