// The one interface between firmname and the operating system.
//
// Everything that knows which system it runs on lives behind this header:
// one implementation file per platform (posix.cpp, windows.cpp) plus the
// native entry point (main_posix.cpp, main_windows.cpp). The operations are
// task-level: load a file whole, move it without replacing anything,
// convert content text, find the executable's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace firmname::platform {

// Paths and names in the system's own encoding: UTF-16 on Windows, bytes
// (usually UTF-8) on POSIX.
#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
using NativeView = std::basic_string_view<NativeChar>;
using NativeString = std::basic_string<NativeChar>;

// Names are limited in UTF-16 units, as on Windows, so that one file gets
// the same outcome everywhere. This is how many native units one UTF-16
// unit can take at most (UTF-8 needs three for a character of the BMP).
#ifdef _WIN32
inline constexpr std::size_t kMaxNativeUnitsPerWideUnit = 1;
#else
inline constexpr std::size_t kMaxNativeUnitsPerWideUnit = 3;
#endif

// The length of native text in UTF-16 units. On POSIX a byte that is not
// part of a valid UTF-8 sequence counts as one unit.
std::size_t wide_length(NativeView text);

struct ReleaseLoadedBytes {
  std::size_t mapped_size = 0;  // nonzero: the bytes are a mapping of the file
  bool watched = false;         // a cut of the mapped file is noted (on the thread that mapped it)
  void operator()(std::uint8_t* bytes) const noexcept;
};

// Which file a name stood for when it was loaded: its volume and its index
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

// A file's bytes, loaded whole. Move-only; releases its memory when it goes.
struct LoadedFile {
  std::unique_ptr<std::uint8_t[], ReleaseLoadedBytes> bytes;
  std::size_t size = 0;
  FileIdentity identity;

  std::span<const std::uint8_t> content() const noexcept { return {bytes.get(), size}; }
};

// Largest file that is loaded: the size must fit a signed 32-bit count.
inline constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFF;

enum class LoadStatus {
  loaded,
  not_regular_file,  // a folder, FIFO, socket or device
  too_large,         // more than kMaxFileSize bytes
  unreadable,        // missing, not permitted, or not read whole
};

// Loads the regular file at `path` whole and closes it again. Anything but
// `loaded` leaves `out` empty. Never blocks on a FIFO or a device.
LoadStatus load_regular_file(const NativeChar* path, LoadedFile& out);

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

enum class MoveStatus { moved, target_exists, failed };
struct MoveResult {
  MoveStatus status = MoveStatus::failed;
  std::string system_message;  // UTF-8, why it failed, as the system puts it
};

// The messages of a move that the tool itself refuses: the name stands for
// another file than the one that was read (another program has put it
// there since), or for an open file rather than a name in a folder (a link
// into /proc, as /dev/stdin is), or another program wrote to the file while
// it was copied to another volume.
inline constexpr std::string_view kNotTheFileThatWasRead = "another file has taken its name since it was read";
inline constexpr std::string_view kLinkToAnOpenFile = "a link to an open file, not to a name in a folder";
inline constexpr std::string_view kWrittenDuringTheCopy = "another program wrote to it while it was copied";

// Moves the file `from` to `to` without ever replacing an existing `to`,
// also across volumes, provided `from` still names the `loaded` file (or a
// symbolic link to it): a name that another program has given to another
// file or to anything but a regular file since is left alone. All or
// nothing: on failure `from` is as it was and nothing is left at `to`.
// Across volumes the copy keeps the data with its holes, the mode, the
// owner where permitted (else without set-id bits), the times and the
// extended attributes (ACLs among them) as far as the target allows; a link
// is made anew as the same link. A file put at `from` while the copy runs
// keeps that name; a file that another program writes to while it is copied
// is not moved (on Windows a file open for writing is not copied at all).
MoveResult move_without_replacing(const NativeChar* from, const NativeChar* to, const FileIdentity& loaded);

// True when something (a file, folder or link, even a dangling one) is
// there under that name.
bool entry_exists(const NativeChar* path);

// True when both names are entries of one and the same file.
bool names_same_file(const NativeChar* first, const NativeChar* second);

// Native text as UTF-8 for output: on POSIX the bytes as they are (UTF-8 by
// convention, not checked); on Windows UTF-16 encoded as UTF-8, where an
// unpaired surrogate is encoded like any other code, so nothing is lost.
std::string native_to_utf8(NativeView text);

enum class OutputStream { standard_output, standard_error };

// Writes UTF-8 text whole. To a Windows console it goes through the wide
// console call, so every name shows as it is; elsewhere the bytes go as
// they are. False when it could not be written.
bool write_output(OutputStream stream, std::string_view text);
// Why the last write_output on this thread that failed did, in the system's
// words (UTF-8).
std::string last_output_error();

// The system's own way to ask a program for help, besides -h and --help:
// "/?" on Windows, none elsewhere (where "/?" is a path).
#ifdef _WIN32
inline constexpr std::string_view kNativeHelpSwitch = "/?";
#else
inline constexpr std::string_view kNativeHelpSwitch = {};
#endif

// Converts 8-bit content text in the ANSI code page (Windows-1252 where the
// system has none) into native text, writing at most out.size() units.
// Returns the number of units written, or nothing if the text does not fit.
std::optional<std::size_t> convert_ansi_text(std::span<const std::uint8_t> text, std::span<NativeChar> out);

// The folder that holds the running executable, with its trailing
// separator; empty if it cannot be found.
NativeString executable_folder();

// Where the configuration file `file_name` of `program` (both ASCII) may
// be, in the order they are looked at: beside the executable; then the
// user's configuration folder (POSIX: $XDG_CONFIG_HOME/program/, by default
// ~/.config/program/; Windows: %APPDATA%\program\); then on POSIX the
// system's, /etc/program/. A place whose folder cannot be told (no HOME,
// say) is left out.
std::vector<NativeString> configuration_file_places(std::string_view program, std::string_view file_name);

// Whether `path` names a regular file (through links): no folder, device
// or the like.
bool is_regular_file(const NativeString& path);

// Reads the value of `key` in `section` of the INI file `file`, as the
// 8-bit profile call does: at most out.size() - 1 bytes in the ANSI code page
// and a terminator. Returns the length; 0 (and "") when the file, section or key is missing.
std::size_t read_profile_string(const NativeString& file, std::string_view section, std::string_view key,
                                std::span<char> out);

}  // namespace firmname::platform
