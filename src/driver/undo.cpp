#include "driver/undo.h"

#include "driver/quoted_name.h"

#include <new>
#include <set>
#include <string>

#include "driver/file_outcome.h"
#include "driver/json_text.h"
#include "driver/move_log.h"
#include "platform/folders.h"
#include "platform/moves.h"
#include "recognition/chain.h"

namespace firmname {

namespace {

// What the undo found of a logged file. The reasons a run has too (a file
// that cannot be read, a move that failed, no memory) are the run's own,
// with their words.
enum class UndoReason {
  none,          // moved back, or would be in a dry run
  already_back,  // the new name is gone and the old one holds the file: an earlier undo
  not_the_logged_file,
  not_its_name,
  old_name_taken,
  as_in_a_run,  // `run_reason` says why
};

struct UndoOutcome {
  UndoReason reason = UndoReason::none;
  Reason run_reason = Reason::none;
  std::string system_message;  // why it could not be read or moved, in the system's words
};

UndoOutcome undone_not(UndoReason reason) { return {reason, Reason::none, {}}; }

UndoOutcome as_in_a_run(Reason reason, std::string system_message = {}) {
  return {UndoReason::as_in_a_run, reason, std::move(system_message)};
}

std::string_view reason_text(const UndoOutcome& outcome) {
  switch (outcome.reason) {
    case UndoReason::none:
      return {};
    case UndoReason::already_back:
      return "already moved back";
    case UndoReason::not_the_logged_file:
      return "not the file the log names";
    case UndoReason::not_its_name:
      return "not the name firmname gives its content from the old path";
    case UndoReason::old_name_taken:
      return "old name taken";
    case UndoReason::as_in_a_run:
      return reason_text(outcome.run_reason);
  }
  return reason_text(Reason::internal_error);
}

platform::NativeView last_name(platform::NativeView path) { return path.substr(platform::folder_part(path).size()); }

// Whether the new name is the one the logged run gave this content: a name
// built from the path is the old path's with what the kind appends, in the
// old path's folder; a name from the content is a bare name, which the run
// put in the folder its options chose. Only the old path's last name is
// classified: what a kind appends never depends on the folders above, and
// so the 259 units of a name bound what the run had, not the longer
// absolute path.
bool is_the_name_firmname_gives(const platform::LoadedFile& file, const LoggedMove& move) {
  NameBuffer name;
  Finding finding;
  if (!classify_content(file.content(), last_name(move.old_path), name, finding) || is_empty(name)) return false;
  const platform::NativeView given = text_of(name);
  if (is_content_name(finding.name_source)) return last_name(move.new_path) == given;
  return platform::folder_part(move.old_path) == platform::folder_part(move.new_path) &&
         last_name(move.new_path) == given;
}

// Names a dry run would have filled and freed, so that a later line hears
// what the real undo would tell it.
struct DryRunNames {
  std::set<platform::NativeString> filled;
  std::set<platform::NativeString> freed;
};

UndoOutcome undo_move(const LoggedMove& move, bool dry_run, DryRunNames& names) {
  const platform::Place at_new{nullptr, move.new_path};
  const platform::Place at_old{nullptr, move.old_path};
  {
    platform::LoadedFile file;
    platform::LoadResult loaded = platform::load_regular_file(at_new, file);
    if (loaded.status != platform::LoadStatus::loaded) {
      const auto back = platform::status_of(move.old_path.c_str());
      if (!platform::entry_exists(at_new) && back && back->identity == move.identity) {
        return undone_not(UndoReason::already_back);
      }
      return as_in_a_run(reason_for_load(loaded.status), std::move(loaded.system_message));
    }
    if (file.identity != move.identity) return undone_not(UndoReason::not_the_logged_file);
    const bool named_so = is_the_name_firmname_gives(file, move);
    if (!platform::content_is_intact(file)) return as_in_a_run(Reason::cannot_be_read);
    if (!named_so) return undone_not(UndoReason::not_its_name);
  }  // The content is released, and the file closed, before the move.
  if (dry_run) {
    const bool taken = names.filled.contains(move.old_path) ||
                       (platform::entry_exists(at_old) && !names.freed.contains(move.old_path));
    if (taken) return undone_not(UndoReason::old_name_taken);
    names.filled.insert(move.old_path);
    names.filled.erase(move.new_path);
    names.freed.insert(move.new_path);
    return {};
  }
  platform::MoveResult moved = platform::move_without_replacing(at_new, at_old, move.identity);
  switch (moved.status) {
    case platform::MoveStatus::moved:
      return {};
    case platform::MoveStatus::target_exists:
      return undone_not(UndoReason::old_name_taken);
    case platform::MoveStatus::failed:
      return as_in_a_run(Reason::move_failed, std::move(moved.system_message));
  }
  return as_in_a_run(Reason::internal_error);
}

bool is_failure(const UndoOutcome& outcome) {
  return outcome.reason != UndoReason::none && outcome.reason != UndoReason::already_back;
}

std::string full_reason(const UndoOutcome& outcome) {
  std::string text(reason_text(outcome));
  if (!outcome.system_message.empty()) text += ": " + outcome.system_message;
  return text;
}

// "NEW -> OLD", "NEW -> OLD (dry run)" or "NEW: left alone: REASON", as
// the run's lines are; a file it must leave is said on standard error, as
// "firmname: NEW: REASON".
std::string verbose_undo_line(const LoggedMove& move, const UndoOutcome& outcome, bool dry_run) {
  const std::string new_name = quoted_name(platform::native_to_utf8(move.new_path));
  if (outcome.reason == UndoReason::none) {
    return new_name + " -> " + quoted_name(platform::native_to_utf8(move.old_path)) + (dry_run ? " (dry run)\n" : "\n");
  }
  if (is_failure(outcome)) return "firmname: " + new_name + ": " + full_reason(outcome) + '\n';
  return new_name + ": left alone: " + full_reason(outcome) + '\n';
}

// As the run's JSON lines: the file's name now, what became of it, the name
// it goes back to, and why not.
std::string json_undo_line(const LoggedMove& move, const UndoOutcome& outcome, bool dry_run) {
  std::string line = "{";
  append_json_path_field(line, "path", platform::native_to_utf8(move.new_path));
  append_json_key(line, "outcome");
  if (outcome.reason == UndoReason::none) {
    line += dry_run ? "\"would move back\"" : "\"moved back\"";
  } else {
    line += is_failure(outcome) ? "\"failed\"" : "\"left alone\"";
  }
  append_json_path_field(line, "new_path", platform::native_to_utf8(move.old_path));
  append_json_key(line, "reason");
  if (outcome.reason == UndoReason::none) {
    line += "null";
  } else {
    append_json_string(line, full_reason(outcome));
  }
  return line + "}\n";
}

}  // namespace

bool undo_moves(std::span<const std::uint8_t> log, const Options& options, WriteError& write_error) {
  const ParsedMoveLog parsed = parse_move_log(log);
  if (!parsed.malformed.empty()) {
    const std::string log_name = quoted_name(platform::native_to_utf8(*options.undo_log));
    for (const MalformedLogLine& line : parsed.malformed) {
      write_line(platform::OutputStream::standard_error,
                 "firmname: " + log_name + ":" + std::to_string(line.line) + ": " + line.why + "\n", write_error);
    }
    write_line(platform::OutputStream::standard_error, "firmname: the log is malformed; nothing was moved back\n",
               write_error);
    return false;
  }
  Tally tally;
  DryRunNames names;
  for (auto move = parsed.moves.rbegin(); move != parsed.moves.rend(); ++move) {
    UndoOutcome outcome;
    try {
      outcome = undo_move(*move, options.dry_run, names);
    } catch (const std::bad_alloc&) {
      outcome = as_in_a_run(Reason::out_of_memory);
    } catch (...) {
      outcome = as_in_a_run(Reason::internal_error);
    }
    if (outcome.reason == UndoReason::none) {
      ++tally.renamed;
    } else if (is_failure(outcome)) {
      ++tally.failed;
    } else {
      ++tally.left_alone;
    }
    try {
      const std::string line = options.json ? json_undo_line(*move, outcome, options.dry_run)
                                            : verbose_undo_line(*move, outcome, options.dry_run);
      const bool said_as_failure = !options.json && is_failure(outcome);
      write_line(said_as_failure ? platform::OutputStream::standard_error : platform::OutputStream::standard_output,
                 line, write_error);
    } catch (...) {
    }
  }
  if (!options.json || options.verbose || options.dry_run) {
    const std::string summary =
        std::to_string(tally.renamed) + (options.dry_run ? " would move back, " : " moved back, ") +
        std::to_string(tally.left_alone) + " left alone, " + std::to_string(tally.failed) + " failed\n";
    write_line(platform::OutputStream::standard_error, summary, write_error);
  }
  return tally.failed == 0;
}

}  // namespace firmname
