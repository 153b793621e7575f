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

// How a place's entry is opened: in a walked folder the entry itself, never
// what a link there leads to; a path as the system follows it.
DWORD entry_flags(const Place& place) { return place.folder ? FILE_FLAG_OPEN_REPARSE_POINT : 0; }

bool is_target_exists_error(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

MoveResult failure(DWORD error) {
  if (is_target_exists_error(error)) return {MoveStatus::target_exists, {}};
  return {MoveStatus::failed, system_message(error)};
}

MoveResult refused(std::string_view why) { return {MoveStatus::failed, std::string(why)}; }

// Opens an entry only to ask about it; others may go on using it meanwhile,
// and a folder opens too.
HANDLE open_to_ask(const wchar_t* path, DWORD flags) {
  return ::CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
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

// Deletes a file even if it carries the read-only attribute (a copy takes
// its original's). On failure the file keeps its attributes.
bool delete_file(const wchar_t* path) {
  const WindowsCalls& calls = windows_calls();
  if (calls.delete_file(path)) return true;
  const DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  if (!calls.set_file_attributes(path, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) return false;
  if (calls.delete_file(path)) return true;
  calls.set_file_attributes(path, attributes);
  return false;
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

// The temporary copy while it exists, for the console control handler,
// which runs on a thread of its own.
wchar_t temporary_copy_path[MAX_PATH + 64];
volatile LONG temporary_copy_exists = 0;

BOOL WINAPI remove_temporary_copy_and_end(DWORD) {
  if (::InterlockedCompareExchange(&temporary_copy_exists, 0, 1) == 1) ::DeleteFileW(temporary_copy_path);
  return FALSE;  // the next handler, the system's own, ends the run
}

// Deletes the temporary copy, if it still exists, when it goes out of scope:
// whichever way the move ends, only the final name is left.
struct TemporaryCopyGuard {
  ~TemporaryCopyGuard() {
    if (::InterlockedCompareExchange(&temporary_copy_exists, 0, 1) == 1) delete_file(temporary_copy_path);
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
    temporary_copy_exists = 1;
    const HANDLE copy =
        windows_calls().create_file(temporary_copy_path, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (copy != INVALID_HANDLE_VALUE) return copy;
    const DWORD error = ::GetLastError();
    temporary_copy_exists = 0;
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
  bool operator==(const WriteMarks& other) const {
    return size == other.size && modified.QuadPart == other.modified.QuadPart &&
           changed.QuadPart == other.changed.QuadPart;
  }
};

std::optional<WriteMarks> write_marks(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information) {
  FILE_BASIC_INFO times{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) return std::nullopt;
  return WriteMarks{join_halves(information.nFileSizeHigh, information.nFileSizeLow), times.LastWriteTime,
                    times.ChangeTime};
}

// Whether the open `file`, which was `before`, has been written since. Its
// share mode keeps every program of this system from writing to it, but not
// one of the host system that wine runs on.
bool written_since(HANDLE file, const WriteMarks& before) {
  BY_HANDLE_FILE_INFORMATION now;
  if (!::GetFileInformationByHandle(file, &now)) return true;
  const auto marks = write_marks(file, now);
  return !marks || !(*marks == before);
}

// What a copy keeps of its original's attributes (the rest describe how the
// file is stored).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

struct Copied {
  DWORD attributes = 0;  // the original's
  FileIdentity copy;
};

// Copies the loaded file at `from` (opened with `flags`) into a new
// temporary file in the folder of `to` (temporary_copy_path), with its
// times where the file system allows, and flushes the copy to disk. Refuses
// a file that is not the one loaded, or that another program wrote to
// meanwhile. The source is closed again before this returns.
MoveResult copy_to_temporary_file(const wchar_t* from, DWORD flags, const wchar_t* to, const FileIdentity& loaded,
                                  Copied& copied) {
  // Not shared for writing: bytes another program wrote while the copy runs
  // would be lost with the original. A file open for writing is not moved.
  FileHandle source(windows_calls().create_file(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr));
  BY_HANDLE_FILE_INFORMATION original;
  if (!source.valid() || !::GetFileInformationByHandle(source.get(), &original)) return failure(::GetLastError());
  if (!is_file(source.get(), original, loaded)) return refused(kNotTheFileThatWasRead);
  const auto marks = write_marks(source.get(), original);
  if (!marks) return failure(::GetLastError());
  // The buffer is had before anything is made, so that running out of memory
  // leaves nothing behind.
  const std::unique_ptr<std::uint8_t[], decltype(&std::free)> memory(
      static_cast<std::uint8_t*>(windows_calls().allocate(kCopyBufferSize)), &std::free);
  if (!memory) return failure(ERROR_NOT_ENOUGH_MEMORY);

  FileHandle copy(create_temporary_copy(to));
  BY_HANDLE_FILE_INFORMATION made;
  if (!copy.valid() || !::GetFileInformationByHandle(copy.get(), &made) ||
      !copy_data(source.get(), copy.get(), marks->size, {memory.get(), kCopyBufferSize})) {
    return failure(::GetLastError());
  }
  ::SetFileTime(copy.get(), &original.ftCreationTime, &original.ftLastAccessTime, &original.ftLastWriteTime);
  if (!windows_calls().flush_file_buffers(copy.get())) return failure(::GetLastError());
  // What another program wrote while the copy ran is in the source only, so
  // the source stays and the copy goes.
  if (written_since(source.get(), *marks)) return refused(kWrittenDuringTheCopy);
  copied = {original.dwFileAttributes, identity_of(made)};
  return {MoveStatus::moved, {}};
}

// Across volumes: the file is copied under a temporary name in the folder of
// `to`, flushed to disk, and given the name `to` (never replacing a file of
// that name) before the original is deleted. Until then, any failure deletes
// the copy and leaves the original as it was.
MoveResult move_across_volumes(const wchar_t* from, DWORD flags, const wchar_t* to, const FileIdentity& loaded) {
  // A target that exists already (a folder, say) is left alone.
  if (::GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) return {MoveStatus::target_exists, {}};
  const TemporaryCopyGuard guard;
  Copied copied;
  if (MoveResult copy = copy_to_temporary_file(from, flags, to, loaded, copied); copy.status != MoveStatus::moved) {
    return copy;
  }
  if (!windows_calls().move_file(temporary_copy_path, to, 0)) return failure(::GetLastError());
  temporary_copy_exists = 0;
  // The attributes once the copy has its name: the control handler could not
  // delete a read-only temporary file. Refused, the copy keeps its own.
  windows_calls().set_file_attributes(to, copied.attributes & kKeptAttributes);

  // What is at the old name now decides what becomes of the copy.
  MoveResult result = {MoveStatus::moved, {}};
  const auto at_old_name = identity_at(from, flags);
  if (!at_old_name) {
    const DWORD error = ::GetLastError();
    // Another program (another run, say) has moved or removed the file
    // meanwhile: it has it, and the copy would be a second one.
    result = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? refused(kMovedAwayDuringTheCopy)
                                                                            : failure(error);
  } else if (!names_file(from, loaded, flags)) {
    // Another file put at `from` meanwhile keeps that name; the copy holds
    // what was moved.
    return result;
  } else if (!delete_file(from) || names_file(from, loaded, flags)) {
    // A read-only original moves as on POSIX, where the mode does not stop
    // it. The name must be gone afterwards: wine reports a deletion that the
    // file system refuses (a read-only volume) as done.
    const DWORD error = ::GetLastError();
    result = failure(error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error);
  }
  if (result.status != MoveStatus::moved && names_file(to, copied.copy, 0)) delete_file(to);  // The copy is ours.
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
    if (identity_at(target, FILE_FLAG_OPEN_REPARSE_POINT) == identity_of(information)) {
      return MoveResult{MoveStatus::moved, {}};
    }
    windows_calls().move_file(target, source, 0);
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

}  // namespace firmname::platform
