// Loading files on Windows: read, never mapped, so a file cut short
// meanwhile is not read whole and its load fails: the head first, and a
// small file into a buffer each thread keeps for its next; and comparing
// two files' bytes a block at a time.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/read_buffer.h"
#include "platform/same_blocks.h"
#include "platform/windows_files.h"

namespace firmname::platform {

void ReleaseLoadedBytes::operator()(std::uint8_t* bytes) const noexcept {
  if (read_buffer != nullptr) {
    give_back_read_buffer(read_buffer);
  } else {
    std::free(bytes);
  }
}

bool content_is_intact(const LoadedFile&) { return true; }

ContentWatch current_content_watch() { return nullptr; }
void share_content_watch(ContentWatch) {}

namespace {

// Others may go on reading, writing and renaming the file while it is
// loaded, as on POSIX: a run that decides several files at once moves one
// while another thread may still be reading it under another name.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

LoadResult unreadable_for(DWORD error) { return {LoadStatus::unreadable, system_message(error)}; }
LoadResult unreadable_as(std::string_view why) { return {LoadStatus::unreadable, std::string(why)}; }

// Whether the entry at `path` is a plain file by its directory entry: no
// folder or device, and small enough. Told before it is opened, as a folder
// cannot be opened as a file (nor read by one who may not list it).
LoadResult status_by_entry(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return unreadable_for(::GetLastError());
  constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if ((data.dwFileAttributes & kNotAFile) != 0) return {LoadStatus::not_regular_file, {}};
  const bool too_large = join_halves(data.nFileSizeHigh, data.nFileSizeLow) > kMaxFileSize;
  return {too_large ? LoadStatus::too_large : LoadStatus::loaded, {}};
}

// Through the table of calls, whose allocation the test build can fail.
void* allocate(std::size_t size) { return windows_calls().allocate(size); }

HANDLE open_to_read(const wchar_t* path, DWORD flags) {
  return windows_calls().create_file(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

}  // namespace

LoadResult load_regular_file(const Place& place, LoadedFile& out, const std::optional<FileIdentity>& listed,
                             HeadSuffices head_suffices) {
  out = LoadedFile{};
  const HeldFolder folder(place.folder);
  if (!folder.valid()) return unreadable_for(folder.error());
  const NativeString path = folder.path_of(place.name);
  // In a walked folder the entry itself is opened, never what a link there
  // leads to; a folder or anything else put there since is told by the
  // handle. A path is followed as the system does.
  const bool walked = place.folder != nullptr;
  if (!walked) {
    if (LoadResult by_entry = status_by_entry(path.c_str()); by_entry.status != LoadStatus::loaded) return by_entry;
  }
  FileHandle file(open_to_read(path.c_str(), walked ? FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT : 0));
  if (!file.valid()) return unreadable_for(::GetLastError());
  BY_HANDLE_FILE_INFORMATION opened;
  const bool on_disk = ::GetFileType(file.get()) == FILE_TYPE_DISK;
  if (on_disk && !::GetFileInformationByHandle(file.get(), &opened)) return unreadable_for(::GetLastError());
  if (listed && (!on_disk || identity_of(opened) != *listed)) return unreadable_as(kNotTheFileListed);
  // A name swapped for a pipe or a device after the check is refused here.
  if (!on_disk || (opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {LoadStatus::not_regular_file, {}};
  // Another kind of reparse point than a link holds its data behind its
  // filter, which only an open that does not stop at it reaches; it must
  // still be the same file.
  const bool reparse_point = walked && (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (reparse_point && opened_a_link(file.get(), opened)) return {LoadStatus::not_regular_file, {}};
  FileHandle behind_filter(reparse_point ? open_to_read(path.c_str(), 0) : INVALID_HANDLE_VALUE);
  if (reparse_point && !behind_filter.valid()) return unreadable_for(::GetLastError());
  BY_HANDLE_FILE_INFORMATION reached;
  if (reparse_point && !::GetFileInformationByHandle(behind_filter.get(), &reached)) {
    return unreadable_for(::GetLastError());
  }
  if (reparse_point && identity_of(reached) != identity_of(opened)) return unreadable_as(kNotTheFileThatWasChecked);
  const HANDLE reading = reparse_point ? behind_filter.get() : file.get();

  // The opened file's size, which for a symbolic link is its target's, as
  // on POSIX; for a plain file it is the directory entry's.
  const std::uint64_t opened_size = join_halves(opened.nFileSizeHigh, opened.nFileSizeLow);
  if (opened_size > kMaxFileSize) return {LoadStatus::too_large, {}};
  const auto size = static_cast<std::size_t>(opened_size);
  const FileIdentity identity = identity_of(opened);

  // A small file is read into the thread's buffer, a byte more asked to
  // show one that grew meanwhile; where the caller can tell from the head
  // whether it needs the rest, the head is read first, and only it if not.
  const bool read_whole = size <= kLargestFileRead;
  const bool head_first = head_suffices != nullptr && size > kHeadSize;
  std::uint8_t* const buffer =
      read_whole || head_first ? take_read_buffer(read_whole ? size + 1 : kHeadSize, allocate) : nullptr;
  LoadedFile loaded;
  loaded.identity = identity;
  std::size_t got = 0;
  if (buffer != nullptr) {
    loaded.bytes = std::unique_ptr<std::uint8_t[], ReleaseLoadedBytes>(
        buffer, ReleaseLoadedBytes{0, false, this_threads_read_buffer()});
    if (head_first) {
      const auto head = read_at_least(reading, {buffer, kHeadSize}, kHeadSize);
      if (!head) return unreadable_for(::GetLastError());
      if (*head != kHeadSize) return unreadable_as(kCutShortWhileRead);
      loaded.size = got = kHeadSize;
      if (head_suffices({buffer, kHeadSize}, size)) {
        out = std::move(loaded);
        return {LoadStatus::loaded, {}};
      }
    }
  }
  if (buffer == nullptr || !read_whole) {
    // Memory of its own, the head read already copied into it.
    LoadedFile own;
    own.identity = identity;
    own.bytes.reset(static_cast<std::uint8_t*>(allocate(size + 1)));
    if (!own.bytes) return {LoadStatus::out_of_memory, {}};
    if (got != 0) std::memcpy(own.bytes.get(), buffer, got);
    loaded = std::move(own);
  }
  const auto rest = read_at_least(reading, {loaded.bytes.get() + got, size + 1 - got}, size - got);
  if (!rest) return unreadable_for(::GetLastError());
  got += *rest;
  if (got != size) return unreadable_as(got < size ? kCutShortWhileRead : kChangedWhileRead);
  loaded.size = size;
  out = std::move(loaded);
  return {LoadStatus::loaded, {}};
}

std::string missing_file_message() { return system_message(ERROR_FILE_NOT_FOUND); }

namespace {

// The regular file at `place`, opened to read as load_regular_file reaches
// it; invalid for anything else, a link in a walked folder among them.
HANDLE open_regular_file(const Place& place, bool follow_a_link, BY_HANDLE_FILE_INFORMATION& information) {
  const HeldFolder folder(place.folder);
  if (!folder.valid()) return INVALID_HANDLE_VALUE;
  FileHandle file(open_to_read(folder.path_of(place.name).c_str(), follow_a_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT));
  constexpr DWORD kNotPlainBytes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(file.get(), &information) || (information.dwFileAttributes & kNotPlainBytes) != 0) {
    return INVALID_HANDLE_VALUE;
  }
  return file.release();
}

}  // namespace

bool same_bytes(const Place& first, const Place& second) {
  BY_HANDLE_FILE_INFORMATION first_information, second_information;
  const FileHandle first_file(open_regular_file(first, first.folder == nullptr, first_information));
  if (!first_file.valid()) return false;
  const FileHandle second_file(open_regular_file(second, false, second_information));
  if (!second_file.valid() || identity_of(first_information) == identity_of(second_information) ||
      join_halves(first_information.nFileSizeHigh, first_information.nFileSizeLow) !=
          join_halves(second_information.nFileSizeHigh, second_information.nFileSizeLow)) {
    return false;
  }
  return same_blocks(first_file.get(), second_file.get(),
                     [](auto file, std::span<std::uint8_t> block) { return read_fully(file, block); });
}

}  // namespace firmname::platform
