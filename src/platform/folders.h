// Folders as a walk through them sees them: the entries of one folder in a
// fixed order, each with its kind and identity, and paths put together and
// taken apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace firmname::platform {

enum class EntryKind {
  regular_file,
  folder,
  link,        // a symbolic link (on Windows also a junction), whatever it leads to
  other,       // FIFO, socket, device
  unreadable,  // listed, but what it is cannot be told (the folder may be read and not searched)
};

struct FolderEntry {
  NativeString name;
  EntryKind kind = EntryKind::other;
  FileIdentity identity;  // of the entry itself: a link's own, not its target's
  std::uint64_t size = 0;
  // Hidden as the system shows it: a name that starts with "." (on Windows
  // also an entry with the hidden or the system attribute).
  bool hidden = false;
};

// Lists the folder `folder` through a handle of its own (see FolderTrail):
// every entry but "." and "..", sorted by name in code point order (byte
// order of UTF-8 names on POSIX, so both platforms walk a tree alike),
// without following the links among them. False, and `out` empty, when it
// cannot be opened as the folder its trail names, or cannot be read; then
// `problem`, when given, says why in the system's words (UTF-8). When it
// lists entries whose kind cannot be told, `problem` says why of the first.
bool list_folder(const FolderRef& folder, std::vector<FolderEntry>& out, std::string* problem = nullptr);

struct FileStatus {
  EntryKind kind = EntryKind::other;  // never `link`: a link is followed
  FileIdentity identity;
  std::uint64_t size = 0;
};

// What `path` leads to, following links as loading a file does; nothing when
// it leads nowhere.
std::optional<FileStatus> status_of(const NativeChar* path);

// The names a FILE argument of the command line stands for, appended to
// `out`. Windows programs expand wildcards themselves: an argument with `*`
// or `?` in its last component stands for the names of its folder that the
// pattern matches (letters in any case, folders too), in the listing's code
// point order, each behind the folder part as given. Hidden and system
// entries only `with_hidden`, as a POSIX shell's `*` takes no dot-names, so
// that `-r *` stays out of `.git` alike on both. False, and `out` as it
// was, when the argument stands for itself: it has no wildcard, or nothing
// matches. On POSIX the shell expands them: always false.
bool expand_wildcards(NativeView argument, bool with_hidden, std::vector<NativeString>& out);

// `name` inside `folder`, with one separator between them.
NativeString join_path(NativeView folder, NativeView name);

// The folder `path` lies in, as the start of `path` up to and with its last
// separator; empty when `path` names no folder (the working folder).
NativeView folder_part(NativeView path);

// Whether `path` names the same file from every working folder (on Windows a
// drive or share and a root folder: C:\x, \\server\share\x).
bool is_absolute_path(NativeView path);

// `path` from the working folder as an absolute path, as the system would
// resolve it now (on POSIX the working folder put before it, links and ".."
// kept as they are; on Windows the system's full path). Empty when the
// working folder cannot be told.
NativeString absolute_path(NativeView path);

}  // namespace firmname::platform
