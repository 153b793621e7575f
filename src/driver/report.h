// The third step for a file, in the order of the arguments: its line, the
// verbose way or as JSON, when the options ask for one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "driver/file_outcome.h"
#include "driver/options.h"
#include "platform/output.h"

namespace firmname {

// "OLD -> NEW", "OLD -> NEW (dry run)" or "OLD: left alone: REASON".
std::string verbose_line(const FileOutcome& outcome, bool dry_run);
// One JSON object, on one line.
std::string json_line(const FileOutcome& outcome, bool dry_run);
// "firmname: NAME: REASON", with the system's words where it has them
// ("cannot be read: No such file or directory"), for standard error.
std::string failure_line(const FileOutcome& outcome);

// Why the first line of a run that could not be written was lost, in the
// system's words; none while every line was written.
using WriteError = std::optional<std::string>;

// Writes `text` whole to `stream`. When it cannot, keeps the reason in
// `error`, unless an earlier line was lost already.
void write_line(platform::OutputStream stream, std::string_view text, WriteError& error);

// Prints the file's line if the options ask for one: a file that could not
// be handled is said on standard error with any option (in the JSON line
// with --json), the others on standard output with --verbose or --dry-run.
void report(const FileOutcome& outcome, const Options& options, WriteError& error);

// How many files of a run came to each outcome.
struct Tally {
  std::size_t renamed = 0;  // or would be, in a dry run
  std::size_t left_alone = 0;
  std::size_t failed = 0;
};
void count(Tally& tally, const FileOutcome& outcome);

// "N renamed, M left alone, K failed" ("N would rename, ..." in a dry run)
// and a line end.
std::string summary_line(const Tally& tally, bool dry_run);

}  // namespace firmname
