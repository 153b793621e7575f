// What became of one file argument: what the chain found, the name the
// move used (or would use) and, when the file kept its name, why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/finding.h"
#include "base/name_buffer.h"
#include "platform/files.h"

namespace firmname {

// Why a file kept its name. The first ones are the file's content speaking;
// the rest mean it could not be handled.
enum class Reason : std::uint8_t {
  none,  // renamed, or would be in a dry run
  not_recognised,
  utf8_text,
  already_named,
  unsafe_name,
  too_long,
  duplicate,  // the target holds exactly this file's bytes already
  target_exists,
  not_regular_file,
  too_large,
  cannot_be_read,
  move_failed,
  out_of_memory,
  internal_error,
  folder_loop,  // a folder met in a walk leads back to one it lies in
};

// The fixed wording, as the report prints it.
std::string_view reason_text(Reason reason);
// True for the reasons that make the exit status 1 (with options).
bool is_failure(Reason reason);

// Why a file that was not loaded keeps its name.
Reason reason_for_load(platform::LoadStatus status);

struct FileOutcome;

// The outcome as the report and the summary count it.
enum class Outcome { renamed, left_alone, failed };  // renamed: or would be, in a dry run
Outcome outcome_of(const FileOutcome& outcome);

struct FileOutcome {
  const platform::NativeChar* source_path = nullptr;  // as given, or as the walk found it
  platform::Place source;                             // where the move takes it from
  Finding finding;
  platform::FileIdentity loaded;  // the file that was read, the only one the move may move
  NameBuffer new_name;            // as passed to the move, shown from the working folder; empty when no move was tried
  platform::Place target;         // where the move puts it: new_name, or its last name in the source's folder
  Reason reason = Reason::none;
  std::string system_message;                  // why it could not be read or moved, in the system's words (or ours)
  std::optional<platform::FileIdentity> copy;  // moved to another volume: the file at the new name
};

}  // namespace firmname
