// Files as the run reads them: where a file is (a name in a folder the walk
// holds open, or a path), which file it is, and its bytes loaded: its head
// alone when that tells all that is wanted of it, else whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace firmname::platform {

// Which file a name stood for when it was seen: its volume and its index
// there (device and inode on POSIX).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const noexcept {
    return static_cast<std::size_t>(identity.index * 0x9E3779B97F4A7C15ULL ^ identity.volume);
  }
};

// A folder a walk entered: its name in the folder above, down from the
// folder argument, and the identity its listing gave it. Its files are
// reached through an open handle of it, which is opened through the handle
// of the folder above and checked against that identity, never by resolving
// its path again: a folder that another program swaps for a link after the
// walk listed it leads nowhere else.
struct FolderTrail {
  std::shared_ptr<const FolderTrail> parent;  // none: the folder argument, opened by its path (links followed)
  NativeString name;                          // in `parent`; the path, for the folder argument
  NativeString path;                          // from the working folder, as the run shows it
  FileIdentity identity;
};
using FolderRef = std::shared_ptr<const FolderTrail>;

// How many folders of walked places a run keeps open while none of their
// files is in use, so that a folder's files, which come one after another,
// do not open it again each; the others are opened again when needed.
std::size_t most_idle_folders();

// Where a file is: a name in a folder a walk entered, or, without a folder,
// a path resolved as the system resolves it (a command-line argument, or a
// name in the working folder or the folder of --into).
struct Place {
  FolderRef folder;
  NativeString name;  // one name in `folder`; any path without one
};

struct ReadBuffer;  // read_buffer.h

struct ReleaseLoadedBytes {
  std::size_t mapped_size = 0;        // nonzero: the bytes are a mapping of the file
  bool watched = false;               // a cut of the mapped file is noted (on the thread that mapped it)
  ReadBuffer* read_buffer = nullptr;  // the bytes are the loading thread's buffer, given back for its next file
  void operator()(std::uint8_t* bytes) const noexcept;
};

// A file's bytes, loaded whole or, where the head sufficed, its head alone.
// Move-only; releases its memory when it goes, on the thread that loaded it.
struct LoadedFile {
  std::unique_ptr<std::uint8_t[], ReleaseLoadedBytes> bytes;
  std::size_t size = 0;
  FileIdentity identity;

  std::span<const std::uint8_t> content() const noexcept { return {bytes.get(), size}; }
};

// Largest file that is loaded: the size must fit a signed 32-bit count.
inline constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFF;

// A file is read first as far as its head, which tells most files' outcome.
inline constexpr std::size_t kHeadSize = 4096;
// Files up to this size are read, into a buffer each thread keeps for its
// next file; larger ones are mapped where the system can. A mapping costs
// the process-wide lock of the address space, and its unmapping an
// interrupt to every other thread, which on small files outweighs the copy.
inline constexpr std::size_t kLargestFileRead = std::size_t{1} << 20;

// The memory the run's threads keep to read small files into, in use or
// not: held beside the files being decided.
std::uint64_t read_buffer_bytes();

// Whether the first bytes of a file of `file_size` bytes tell all that is
// wanted of it; then the rest is not loaded.
using HeadSuffices = bool (*)(std::span<const std::uint8_t> head, std::uint64_t file_size);

enum class LoadStatus {
  loaded,
  not_regular_file,  // a folder, FIFO, socket or device
  too_large,         // more than kMaxFileSize bytes
  unreadable,        // missing, not permitted, not read whole, or not the file the walk listed
  out_of_memory,     // neither mapped nor read, for want of memory
};

struct LoadResult {
  LoadStatus status = LoadStatus::unreadable;
  std::string system_message;  // UTF-8, why it is unreadable, as the system (or the text below) puts it
};

// Why a file is unreadable where the system has nothing to say: the name in
// a walked folder stands for another file than the one the listing saw, or
// for another than the one checked just before it was opened, or the file
// was cut short, or changed size, while it was read.
inline constexpr std::string_view kNotTheFileListed = "another file has taken its name since the folder was listed";
inline constexpr std::string_view kNotTheFileThatWasChecked = "another file took its name while it was opened";
inline constexpr std::string_view kCutShortWhileRead = "cut short by another program while it was read";
inline constexpr std::string_view kChangedWhileRead = "changed by another program while it was read";

// Loads the regular file at `place` and closes it again: its head alone
// when `head_suffices` says so of it, else the whole file. Anything but
// `loaded` leaves `out` empty. Never blocks on a FIFO or a device. In a
// folder a walk entered, a link is not followed, and the file must be
// `listed`, the one the listing saw (which, as the listing told it is a
// regular file, is opened before anything else is asked of it); a path is
// followed as the system does, and opened only once it is known to lead to
// a regular file.
LoadResult load_regular_file(const Place& place, LoadedFile& out,
                             const std::optional<FileIdentity>& listed = std::nullopt,
                             HeadSuffices head_suffices = nullptr);

// The system's words for a name that leads to nothing, as a load of it says
// them: what a dry run says of a file an earlier one would move away.
std::string missing_file_message();

// True when `second` is another regular file than `first` and holds the
// same bytes. They are read side by side in blocks, never either of them
// whole, so that a file of any size costs two blocks of memory. `first` is
// reached as load_regular_file reaches it; `second`, a name that is taken,
// as itself: a link there, or a second name of `first`, is no copy of its
// bytes. A folder or anything else that is no regular file holds no bytes
// to compare: false.
bool same_bytes(const Place& first, const Place& second);

// False when the bytes are a mapping of the file and another program cut the
// file short while they were read: the bytes past its new end read as 0, so
// nothing decided from them holds. Asked, and the bytes released, on the
// thread that loaded them.
bool content_is_intact(const LoadedFile& file);

// A thread that reads content another thread loaded (a part of one large
// scan) shares that thread's watch of it while it reads, so that a cut it
// meets counts for the file as well: current_content_watch() on the thread
// that loaded the file, then share_content_watch() with it on the helper,
// and with nullptr once the helper is done.
struct MappingWatch;  // what a thread knows of the mapping it reads; none where nothing is mapped
using ContentWatch = MappingWatch*;
ContentWatch current_content_watch();
void share_content_watch(ContentWatch watch);

}  // namespace firmname::platform
