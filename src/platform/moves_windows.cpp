// Moves on Windows: a rename through a handle of the file that was read,
// never replacing, and checked afterwards; across volumes a copy under a
// temporary name that the console's control events remove.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "platform/moves.h"
#include "platform/windows_files.h"

namespace firmname::platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using SetFileInformationByHandleFunction = decltype(&::SetFileInformationByHandle);

// How a place's entry is opened: in a walked folder the entry itself, never
// what a link there leads to; a path as the system follows it.
DWORD entry_flags(const Place& place) { return place.folder ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

bool is_target_exists_error(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

MoveResult failure(DWORD error) {
  if (is_target_exists_error(error)) return {MoveStatus::target_exists, {}, {}};
  return {MoveStatus::failed, system_message(error), {}};
}

MoveResult refused(std::string_view why) { return {MoveStatus::failed, std::string(why), {}}; }

// Opens an entry only to ask about it; others may go on using it meanwhile,
// and a folder opens too.
HANDLE open_to_ask(const wchar_t* path, DWORD flags) {
  return windows_calls().create_file(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Which file the entry at `path` is, opened with `flags`.
std::optional<FileIdentity> identity_at(const wchar_t* path, DWORD flags) {
  const FileHandle entry(open_to_ask(path, flags));
  BY_HANDLE_FILE_INFORMATION information;
  if (!entry.valid() || !::GetFileInformationByHandle(entry.get(), &information)) return std::nullopt;
  return identity_of(information);
}

// Whether the open `file` is the regular file `loaded`: on disk, no folder.
bool is_file(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information, const FileIdentity& loaded) {
  return ::GetFileType(file) == FILE_TYPE_DISK && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         identity_of(information) == loaded;
}

// Whether `path`, opened with `flags`, still names the regular file `file`
// (following links without FILE_FLAG_OPEN_REPARSE_POINT), and not one that
// another program has put there since.
bool names_file(const wchar_t* path, const FileIdentity& file, DWORD flags) {
  const FileHandle opened(open_to_ask(path, flags));
  BY_HANDLE_FILE_INFORMATION information;
  return opened.valid() && ::GetFileInformationByHandle(opened.get(), &information) &&
         is_file(opened.get(), information, file);
}

// The full path of `path`, as a rename through a handle takes it.
std::optional<std::wstring> full_path(const wchar_t* path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = ::GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // too small: the length with its terminator
  }
  return std::nullopt;
}

// Gives the open file `file` the name `to` (a full path), never replacing a
// file of that name: the rename goes to the file the handle holds, whatever
// has become of its old name.
bool rename_through(HANDLE file, const std::wstring& to) {
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
  const std::unique_ptr<std::uint64_t[]> memory(new (std::nothrow) std::uint64_t[(size + 7) / 8]());
  if (!memory || name_bytes > MAXDWORD) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(memory.get());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, to.c_str(), name_bytes + sizeof(wchar_t));
  return windows_calls().set_file_information(file, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0;
}

// The longest path Windows has (a UNICODE_STRING's), so that a copy's path
// fits wherever its target's does.
constexpr std::size_t kLongestPath = 32767;

// Where the copy is while the move runs, for the console control handler,
// which runs on a thread of its own and must not allocate: the temporary
// name while it is made and filled; once it is about to be renamed, also
// the target's path and the copy's identity, set before the state says so.
wchar_t temporary_copy_path[kLongestPath + 1];
wchar_t named_copy_path[kLongestPath + 1];
volatile LONG64 copy_volume = 0;
volatile LONG64 copy_index = 0;

enum CopyState : LONG {
  kNoCopy = 0,
  kCopyAtTemporaryName = 1,
  kCopyBeingNamed = 2,      // at either name: the rename into place may have been made
  kSourceBeingRemoved = 3,  // the copy is the file now, and stays
};
volatile LONG copy_state = kNoCopy;

// Clears a read-only attribute through `file` (open with DELETE), which
// stops a deletion otherwise; the attributes it had, or nothing when it
// carried none or they could not be changed.
std::optional<DWORD> clear_read_only(HANDLE file) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return std::nullopt;
  }
  const FileHandle attributes(::ReOpenFile(file, FILE_WRITE_ATTRIBUTES, kShareAll, 0));
  const DWORD had = basic.FileAttributes;
  const DWORD others = had & ~DWORD{FILE_ATTRIBUTE_READONLY};
  basic = FILE_BASIC_INFO{};  // times of zero stay as they are
  basic.FileAttributes = others != 0 ? others : FILE_ATTRIBUTE_NORMAL;
  if (!attributes.valid() || !::SetFileInformationByHandle(attributes.get(), FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  return had;
}

void restore_attributes(HANDLE file, DWORD attributes) {
  const FileHandle reopened(::ReOpenFile(file, FILE_WRITE_ATTRIBUTES, kShareAll, 0));
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  if (reopened.valid()) ::SetFileInformationByHandle(reopened.get(), FileBasicInfo, &basic, sizeof basic);
}

// Marks the open `file` to be deleted when its last handle closes, even if
// it is read-only: the file itself, whatever has become of its name. Wine
// deletes it by its path at the close, once it has seen that the path still
// leads to this file. `cleared` receives the attributes it had when it had
// to lose its read-only one.
bool delete_on_close(HANDLE file, SetFileInformationByHandleFunction set_information, std::optional<DWORD>& cleared) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (set_information(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  const DWORD error = ::GetLastError();
  cleared = error == ERROR_ACCESS_DENIED ? clear_read_only(file) : std::nullopt;
  if (cleared && set_information(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  if (cleared) restore_attributes(file, *cleared);
  cleared.reset();
  ::SetLastError(error);
  return false;
}

// Deletes the entry at `path` if it is the file `identity` (any file when
// nothing is given): opened, checked and deleted through one handle. Makes
// no allocation, for the control handler.
bool delete_if_it_is(const wchar_t* path, const FileIdentity* identity,
                     SetFileInformationByHandleFunction set_information) {
  const FileHandle entry(::CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!entry.valid() || !::GetFileInformationByHandle(entry.get(), &information)) return false;
  if (identity != nullptr && identity_of(information) != *identity) return false;
  std::optional<DWORD> cleared;
  return delete_on_close(entry.get(), set_information, cleared);
}

// Deletes the copy under the name it has in `state`: only the copy, never a
// file that has the target's name otherwise.
void delete_copy(LONG state, SetFileInformationByHandleFunction set_information) {
  if (state != kCopyAtTemporaryName && state != kCopyBeingNamed) return;
  if (delete_if_it_is(temporary_copy_path, nullptr, set_information) || state != kCopyBeingNamed) return;
  const FileIdentity copy{static_cast<std::uint64_t>(copy_volume), static_cast<std::uint64_t>(copy_index)};
  delete_if_it_is(named_copy_path, &copy, set_information);
}

// An ending console event while the original still holds the data deletes
// the copy, at either of its names; once the original is being removed, the
// copy stays.
BOOL WINAPI remove_temporary_copy_and_end(DWORD) {
  const LONG state = ::InterlockedExchange(&copy_state, kNoCopy);
  delete_copy(state, ::SetFileInformationByHandle);
  return FALSE;  // the next handler, the system's own, ends the run
}

// Deletes the copy, if it is still to go, when it goes out of scope:
// whichever way the move ends, only one file is left.
struct TemporaryCopyGuard {
  ~TemporaryCopyGuard() {
    const LONG state = ::InterlockedExchange(&copy_state, kNoCopy);
    delete_copy(state, windows_calls().set_file_information);
  }
};

// Creates a new file for the copy in the folder of `to` (CREATE_NEW: nobody
// else can have made it), which Ctrl-C, Ctrl-Break and closing the console
// delete again. Others may delete it while it is open, which the control
// handler does.
HANDLE create_temporary_copy(const wchar_t* to) {
  const wchar_t* const name = std::max(std::wcsrchr(to, L'\\'), std::wcsrchr(to, L'/'));
  const std::size_t folder_length = name == nullptr ? 0 : static_cast<std::size_t>(name - to) + 1;
  static unsigned counter = 0;
  static std::once_flag handler_set;
  std::call_once(handler_set, [] { windows_calls().set_console_ctrl_handler(remove_temporary_copy_and_end, TRUE); });
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int length = std::swprintf(temporary_copy_path, std::size(temporary_copy_path), L"%.*ls.firmname-%lu-%u.tmp",
                                     static_cast<int>(folder_length), to, ::GetCurrentProcessId(), counter++);
    if (length < 0) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    // Marked before it exists, so that no control event can come between.
    ::InterlockedExchange(&copy_state, kCopyAtTemporaryName);
    const HANDLE copy =
        windows_calls().create_file(temporary_copy_path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (copy != INVALID_HANDLE_VALUE) return copy;
    const DWORD error = ::GetLastError();
    ::InterlockedExchange(&copy_state, kNoCopy);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool write_fully(HANDLE file, std::span<const std::uint8_t> bytes) {
  return write_in_chunks(bytes, std::size_t{1} << 30, [file](const std::uint8_t* data, DWORD size, DWORD* put) {
    return windows_calls().write_file(file, data, size, put, nullptr) != 0;
  });
}

constexpr std::size_t kCopyBufferSize = 1 << 20;

// Copies `size` bytes of `source` into `copy`; the source ending early (it
// shrank) fails.
bool copy_data(HANDLE source, HANDLE copy, std::uint64_t size, std::span<std::uint8_t> buffer) {
  for (std::uint64_t done = 0; done < size;) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, buffer.size()));
    const auto got = read_fully(source, buffer.first(wanted));
    if (got && *got != wanted) ::SetLastError(ERROR_HANDLE_EOF);
    if (!got || *got != wanted || !write_fully(copy, buffer.first(wanted))) return false;
    done += wanted;
  }
  return true;
}

// What tells that a file was written to: its size, and its modification
// and change times.
struct WriteMarks {
  std::uint64_t size = 0;
  LARGE_INTEGER modified{};
  LARGE_INTEGER changed{};
};

std::optional<WriteMarks> write_marks(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information) {
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) return std::nullopt;
  return WriteMarks{join_halves(information.nFileSizeHigh, information.nFileSizeLow), times.LastWriteTime,
                    times.ChangeTime};
}

// Whether the open `file`, which was `before`, has been written since: by
// its size and modification time, and its change time if `by_change_time`.
// Its share mode keeps every program of this system from writing to it, but
// not one of the host system that wine runs on.
bool written_since(HANDLE file, const WriteMarks& before, bool by_change_time) {
  BY_HANDLE_FILE_INFORMATION now;
  if (!::GetFileInformationByHandle(file, &now)) return true;
  const auto marks = write_marks(file, now);
  if (!marks) return true;
  return marks->size != before.size || marks->modified.QuadPart != before.modified.QuadPart ||
         (by_change_time && marks->changed.QuadPart != before.changed.QuadPart);
}

// What a copy keeps of its original's attributes (the rest describe how the
// file is stored).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct Copied {
  DWORD attributes = 0;  // the original's
  WriteMarks marks;      // the original's when the copy began
  FileIdentity copy;
};

// Copies the loaded file held open as `source` into a new temporary file in
// the folder of `to` (temporary_copy_path), with its times where the file
// system allows, and flushes the copy to disk. Refuses a file that is not
// the one loaded, or that another program wrote to meanwhile.
MoveResult copy_to_temporary_file(HANDLE source, const wchar_t* to, const FileIdentity& loaded, Copied& copied) {
  BY_HANDLE_FILE_INFORMATION original;
  if (!::GetFileInformationByHandle(source, &original)) return failure(::GetLastError());
  if (!is_file(source, original, loaded)) return refused(kNotTheFileThatWasRead);
  const auto marks = write_marks(source, original);
  if (!marks) return failure(::GetLastError());
  // The buffer is had before anything is made, so that running out of memory
  // leaves nothing behind.
  const std::unique_ptr<std::uint8_t[], decltype(&std::free)> memory(
      static_cast<std::uint8_t*>(windows_calls().allocate(kCopyBufferSize)), &std::free);
  if (!memory) return failure(ERROR_NOT_ENOUGH_MEMORY);

  FileHandle copy(create_temporary_copy(to));
  BY_HANDLE_FILE_INFORMATION made;
  if (!copy.valid() || !::GetFileInformationByHandle(copy.get(), &made) ||
      !copy_data(source, copy.get(), marks->size, {memory.get(), kCopyBufferSize})) {
    return failure(::GetLastError());
  }
  ::SetFileTime(copy.get(), &original.ftCreationTime, &original.ftLastAccessTime, &original.ftLastWriteTime);
  if (!windows_calls().flush_file_buffers(copy.get())) return failure(::GetLastError());
  // What another program wrote while the copy ran is in the source only, so
  // the source stays and the copy goes.
  if (written_since(source, *marks, true)) return refused(kWrittenDuringTheCopy);
  copied = {original.dwFileAttributes, *marks, identity_of(made)};
  return {MoveStatus::moved, {}, {}};
}

// The original held open from the copy to its deletion: `entry`, what goes
// at the old name, is the file whose data is copied, `data`, but for a link
// given as a path, which goes itself while the file it leads to is copied
// and stays.
struct HeldOriginal {
  HANDLE entry;
  DWORD entry_links;  // the entry's names when the copy began
  HANDLE data;
};

// Takes back the deletion marked on the original's entry, which gets back
// the attributes `cleared` for it; the copy goes again.
MoveResult keep_original(const HeldOriginal& original, const std::optional<DWORD>& cleared, MoveResult why) {
  FILE_DISPOSITION_INFO kept{FALSE};
  if (!windows_calls().set_file_information(original.entry, FileDispositionInfo, &kept, sizeof kept)) {
    return failure(::GetLastError());  // the original goes at the close after all: the copy stays
  }
  if (cleared) restore_attributes(original.entry, *cleared);
  ::InterlockedExchange(&copy_state, kCopyBeingNamed);
  return why;
}

// Deletes the held original once the copy has its name: through its
// entry's handle, so that only the file that was copied goes, and only if
// nobody wrote to it since. Until the deletion is under way, an ending
// console event deletes the copy instead. `deleting` tells whether closing
// the entry deletes it.
MoveResult remove_original(const HeldOriginal& original, const wchar_t* from, DWORD flags, const FileIdentity& loaded,
                           const Copied& copied, bool& deleting) {
  // From here on the copy is the file: an ending event leaves it.
  if (::InterlockedCompareExchange(&copy_state, kSourceBeingRemoved, kCopyBeingNamed) != kCopyBeingNamed) {
    return refused(kMovedAwayDuringTheCopy);  // an ending event has deleted the copy
  }
  // Marked first, checked after: the file goes only at the close, which
  // wine makes by its path once it has seen that the path still leads to
  // this file. No program of this system can write to it, rename it or put
  // another file in its place meanwhile, for the share mode; a program of
  // the host system that wine runs on can, and what it did by now counts.
  std::optional<DWORD> cleared;
  if (!delete_on_close(original.entry, windows_calls().set_file_information, cleared)) {
    const DWORD error = ::GetLastError();
    ::InterlockedExchange(&copy_state, kCopyBeingNamed);  // the copy goes again
    return failure(error);
  }
  // What is at the old name now decides what becomes of the copy.
  const FileHandle at_old_name(open_to_ask(from, flags));
  BY_HANDLE_FILE_INFORMATION there;
  if (!at_old_name.valid() || !::GetFileInformationByHandle(at_old_name.get(), &there)) {
    const DWORD error = ::GetLastError();
    // Another program (another run, say) has moved or removed the file
    // meanwhile: it has it, and the copy would be a second one.
    return keep_original(original, cleared,
                         error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                             ? refused(kMovedAwayDuringTheCopy)
                             : failure(error));
  }
  if (!is_file(at_old_name.get(), there, loaded)) {
    // Another file put at `from` keeps that name. If it took the name away
    // from the original, the copy holds what was moved; if the original was
    // moved elsewhere first, the copy would be a second one.
    BY_HANDLE_FILE_INFORMATION entry;
    if (!::GetFileInformationByHandle(original.entry, &entry)) {
      return keep_original(original, cleared, failure(::GetLastError()));
    }
    if (entry.nNumberOfLinks >= original.entry_links) {
      return keep_original(original, cleared, refused(kMovedAwayDuringTheCopy));
    }
    deleting = true;
    return {MoveStatus::moved, {}, {}};
  }
  // Its data only: clearing its read-only attribute moved its change time.
  if (written_since(original.data, copied.marks, false)) {
    return keep_original(original, cleared, refused(kWrittenDuringTheCopy));
  }
  deleting = true;
  return {MoveStatus::moved, {}, {}};
}

// Across volumes: the file is copied under a temporary name in the folder of
// `to`, flushed to disk, and given the name `to` (never replacing a file of
// that name) before the original is deleted. Until then, any failure deletes
// the copy and leaves the original as it was. The original is held open from
// the copy to its deletion, shared only for reading: no program of this
// system can write to it, rename it or put another file in its place
// meanwhile.
MoveResult move_across_volumes(const wchar_t* from, DWORD flags, const wchar_t* to, const FileIdentity& loaded) {
  // A target that exists already (a folder, say) is left alone.
  if (::GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) return {MoveStatus::target_exists, {}, {}};
  if (std::wcslen(to) > kLongestPath) return failure(ERROR_FILENAME_EXCED_RANGE);
  const TemporaryCopyGuard guard;
  // A file open for writing is not moved: bytes another program wrote would
  // be lost with the original.
  FileHandle source(windows_calls().create_file(from, GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!source.valid() || !::GetFileInformationByHandle(source.get(), &information)) return failure(::GetLastError());
  HeldOriginal original{source.get(), information.nNumberOfLinks, source.get()};
  // A link given as a path goes itself, as DeleteFileW removes a link, not
  // what it leads to.
  FileHandle link(flags != 0 ? INVALID_HANDLE_VALUE
                             : windows_calls().create_file(
                                   from, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION entry;
  if (link.valid() && ::GetFileInformationByHandle(link.get(), &entry) && opened_a_link(link.get(), entry)) {
    original.entry = link.get();
    original.entry_links = entry.nNumberOfLinks;
  }
  Copied copied;
  if (MoveResult copy = copy_to_temporary_file(source.get(), to, loaded, copied); copy.status != MoveStatus::moved) {
    return copy;
  }
  // Where an ending event looks for the copy once the rename may have been
  // made: only a file of its identity is deleted there.
  std::wcscpy(named_copy_path, to);
  copy_volume = static_cast<LONG64>(copied.copy.volume);
  copy_index = static_cast<LONG64>(copied.copy.index);
  ::InterlockedExchange(&copy_state, kCopyBeingNamed);
  if (!windows_calls().move_file(temporary_copy_path, to, 0)) return failure(::GetLastError());
  // The attributes once the copy has its name. Refused, the copy keeps its
  // own.
  windows_calls().set_file_attributes(to, copied.attributes & kKeptAttributes);

  bool deleting = false;
  MoveResult result = remove_original(original, from, flags, loaded, copied, deleting);
  if (result.status == MoveStatus::moved) result.copy = copied.copy;
  if (!deleting) return result;
  if (link.valid()) ::CloseHandle(link.release());
  ::CloseHandle(source.release());  // deletes the original
  // The name must be gone afterwards: wine reports a deletion that the file
  // system refuses (a read-only volume) as done.
  if (identity_at(from, flags) == loaded) {
    ::InterlockedExchange(&copy_state, kCopyBeingNamed);  // the copy goes again
    return failure(ERROR_ACCESS_DENIED);
  }
  ::InterlockedExchange(&copy_state, kNoCopy);
  return result;
}

// Renames the entry `source` (in a walked folder if `walked`) to `target` on
// one volume; nothing when the two lie on different volumes.
std::optional<MoveResult> rename_on_one_volume(const wchar_t* source, const wchar_t* target, bool walked,
                                               const FileIdentity& loaded) {
  // The entry itself, which is renamed: a link given as a path moves as the
  // link, and must lead to the file that was read.
  const FileHandle entry(
      windows_calls().create_file(source, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information;
  if (!entry.valid() || !::GetFileInformationByHandle(entry.get(), &information)) return failure(::GetLastError());
  const bool link = opened_a_link(entry.get(), information);
  if (link ? walked || !names_file(source, loaded, 0) : !is_file(entry.get(), information, loaded)) {
    return refused(kNotTheFileThatWasRead);
  }
  const auto full_target = full_path(target);
  if (!full_target) return failure(::GetLastError());
  if (rename_through(entry.get(), *full_target)) {
    // Wine renames whatever has the old name by then, not the file the
    // handle holds: should another program have put something else there,
    // that is not ours to move, and goes back.
    const auto renamed = identity_at(target, FILE_FLAG_OPEN_REPARSE_POINT);
    // Unable to look, it cannot tell what it renamed: the rename stands.
    if (!renamed || *renamed == identity_of(information)) return MoveResult{MoveStatus::moved, {}, {}};
    // Another program's file, which goes back to its name.
    if (!windows_calls().move_file(target, source, 0)) return refused(kTookAnotherFile);
    return refused(kNotTheFileThatWasRead);
  }
  if (const DWORD error = ::GetLastError(); error != ERROR_NOT_SAME_DEVICE) return failure(error);
  return std::nullopt;
}

}  // namespace

MoveResult move_without_replacing(const Place& from, const Place& to, const FileIdentity& loaded) {
  const HeldFolder from_folder(from.folder);
  const HeldFolder to_folder(to.folder);
  if (!from_folder.valid()) return failure(from_folder.error());
  if (!to_folder.valid()) return failure(to_folder.error());
  const NativeString source = from_folder.path_of(from.name);
  const NativeString target = to_folder.path_of(to.name);
  if (auto renamed = rename_on_one_volume(source.c_str(), target.c_str(), from.folder != nullptr, loaded)) {
    return *renamed;
  }
  return move_across_volumes(source.c_str(), entry_flags(from), target.c_str(), loaded);
}

bool entry_exists(const Place& place) {
  const HeldFolder folder(place.folder);
  return folder.valid() && ::GetFileAttributesW(folder.path_of(place.name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool names_same_file(const Place& first, const Place& second) {
  const HeldFolder first_folder(first.folder);
  const HeldFolder second_folder(second.folder);
  if (!first_folder.valid() || !second_folder.valid()) return false;
  const auto a = identity_at(first_folder.path_of(first.name).c_str(), FILE_FLAG_OPEN_REPARSE_POINT);
  const auto b = identity_at(second_folder.path_of(second.name).c_str(), FILE_FLAG_OPEN_REPARSE_POINT);
  return a && b && *a == *b;
}

bool is_entry_of(const Place& place, const FileIdentity& identity) {
  const HeldFolder folder(place.folder);
  if (!folder.valid()) return false;
  const auto found = identity_at(folder.path_of(place.name).c_str(), FILE_FLAG_OPEN_REPARSE_POINT);
  return found && *found == identity;
}

}  // namespace firmname::platform
