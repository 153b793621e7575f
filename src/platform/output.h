// Standard output and standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace firmname::platform {

enum class OutputStream { standard_output, standard_error };

// Writes UTF-8 text whole. To a Windows console it goes through the wide
// console call, so every name shows as it is; elsewhere the bytes go as
// they are. False when it could not be written.
bool write_output(OutputStream stream, std::string_view text);

// Why the last write_output on this thread that failed did, in the system's
// words (UTF-8).
std::string last_output_error();

// A file that a run appends lines to, each on disk before the next move
// (the log of --log). Opened with open_for_appending; closed when the
// process ends.
struct AppendingFile {
  std::intptr_t handle = -1;  // a descriptor on POSIX, a HANDLE on Windows
};

// Opens `path` to append to it, making it when it is missing. Nothing, and
// the system's words in `error`, when it cannot.
std::optional<AppendingFile> open_for_appending(const NativeString& path, std::string& error);

// Appends `text` whole and flushes it to disk. False, and the system's words
// in `error`, when it could not.
bool append_and_flush(AppendingFile file, std::string_view text, std::string& error);

}  // namespace firmname::platform
