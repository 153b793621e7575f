// Moving a file to its new name: never over another file, only the file
// that was read, and across volumes all or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace firmname::platform {

enum class MoveStatus { moved, target_exists, failed };
struct MoveResult {
  MoveStatus status = MoveStatus::failed;
  std::string system_message;  // UTF-8, why it failed, as the system puts it
  // A file moved to another volume is a copy, another file than the one
  // read: which one.
  std::optional<FileIdentity> copy;
};

// The messages of a move that the tool itself refuses: the name stands for
// another file than the one that was read (another program has put it
// there since), or for an open file rather than a name in a folder (a link
// into /proc, as /dev/stdin is); another program put a file at the old
// name just before the rename, which took it, and it could not be given its
// name back; another program wrote to the file, or moved or removed it,
// while it was copied to another volume.
inline constexpr std::string_view kNotTheFileThatWasRead = "another file has taken its name since it was read";
inline constexpr std::string_view kTookAnotherFile =
    "another program's file took its name just before the rename, and is now at the new name";
inline constexpr std::string_view kLinkToAnOpenFile = "a link to an open file, not to a name in a folder";
inline constexpr std::string_view kWrittenDuringTheCopy = "another program wrote to it while it was copied";
inline constexpr std::string_view kMovedAwayDuringTheCopy = "moved or removed by another program during the copy";

// Moves the file at `from` to `to` without ever replacing an existing `to`,
// also across volumes, provided `from` still names the `loaded` file (or,
// for a path, a symbolic link to it): a name that another program has given
// to another file or to anything but a regular file since is left alone,
// and should another program put something else there just before the
// rename, that is put back. All or nothing: on failure `from` is as it was
// and nothing is left at `to`. Across volumes the copy keeps the data with
// its holes, the mode, the owner where permitted (else without set-id
// bits), the times and the extended attributes (ACLs among them) as far as
// the target allows; a link is made anew as the same link. A file put at
// `from` while the copy runs keeps that name; a file that another program
// writes to, moves or removes while it is copied is not moved (on Windows a
// file open for writing is not copied at all).
MoveResult move_without_replacing(const Place& from, const Place& to, const FileIdentity& loaded);

// True when something (a file, folder or link, even a dangling one) is
// there under that name.
bool entry_exists(const Place& place);

// True when both names are entries of one and the same file.
bool names_same_file(const Place& first, const Place& second);

// True when the name is an entry of the file `identity` (a link there is
// not: it is an entry of its own).
bool is_entry_of(const Place& place, const FileIdentity& identity);

}  // namespace firmname::platform
