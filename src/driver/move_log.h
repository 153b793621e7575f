// The log of the moves a run made (--log), and reading it back for --undo:
// one JSON object a line, the absolute old and new path of the file and its
// identity, with a path that is not UTF-8 also as its bytes in hex, as the
// report writes it, so that any name comes back whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/file_outcome.h"
#include "platform/files.h"
#include "platform/output.h"
#include "platform/text.h"

namespace firmname {

struct LoggedMove {
  platform::NativeString old_path;  // absolute, as the system takes it
  platform::NativeString new_path;  // absolute
  platform::FileIdentity identity;  // the file that was moved
};

// The log's line for one move, with its end.
std::string move_log_line(const LoggedMove& move);

// One line of a log without its end: the move, or nothing and why not in
// `why`. Any bytes are taken; none past the line is read.
std::optional<LoggedMove> parse_move_log_line(std::string_view line, std::string& why);

struct MalformedLogLine {
  std::size_t line = 0;  // from 1
  std::string why;
};

struct ParsedMoveLog {
  std::vector<LoggedMove> moves;  // in the order they were made
  std::vector<MalformedLogLine> malformed;
};

// Every line of a log. Lines of blanks alone are let be; a line may end in
// CR LF, as an editor on Windows leaves it.
ParsedMoveLog parse_move_log(std::span<const std::uint8_t> log);

// The log a run appends to: open, and why the first line that could not be
// written was lost. Once one is lost the run moves nothing more, so that
// the log holds every move made.
struct MoveLog {
  std::optional<platform::AppendingFile> file;
  std::optional<std::string> error;
};

// Appends the line of a move the run has just made, flushed before the next
// move; keeps the reason when it cannot.
void log_move(MoveLog& log, const FileOutcome& outcome);

}  // namespace firmname
