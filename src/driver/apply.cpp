#include "driver/apply.h"

#include "platform/files.h"
#include "platform/moves.h"

namespace firmname {

namespace {

// A target that is there already is only a duplicate when it holds exactly
// the file's bytes; they are compared on such a collision alone, in the
// run's order, so every number of jobs tells the same.
Reason collision_reason(const platform::Place& source, const platform::Place& target) {
  return platform::same_bytes(source, target) ? Reason::duplicate : Reason::target_exists;
}

// A dry run's move: the name is free unless a file is there that no earlier
// file would have moved away, or an earlier file would have taken it; the
// bytes compared are those that would be there, the earlier file's.
void imagine_move(FileOutcome& outcome, DryRunNames& names) {
  const platform::NativeString source = outcome.source_path;
  if (names.freed.contains(source) && !names.taken.contains(source)) {
    clear(outcome.new_name);  // an earlier file would have moved this one away
    outcome.reason = Reason::cannot_be_read;
    outcome.system_message = platform::missing_file_message();
    return;
  }
  const platform::NativeString target(text_of(outcome.new_name));
  if (const auto taker = names.taken.find(target); taker != names.taken.end()) {
    outcome.reason = collision_reason(outcome.source, taker->second);
    return;
  }
  if (platform::entry_exists(outcome.target) && !names.freed.contains(target)) {
    outcome.reason = collision_reason(outcome.source, outcome.target);
    return;
  }
  names.taken.insert_or_assign(target, outcome.source);
  names.taken.erase(source);
  names.freed.insert(source);
}

}  // namespace

void apply(FileOutcome& outcome, bool dry_run, DryRunNames& names) {
  if (outcome.reason != Reason::none) return;
  if (dry_run) {
    imagine_move(outcome, names);
    return;
  }
  platform::MoveResult moved = platform::move_without_replacing(outcome.source, outcome.target, outcome.loaded);
  switch (moved.status) {
    case platform::MoveStatus::moved:
      outcome.copy = moved.copy;
      break;
    case platform::MoveStatus::target_exists:
      outcome.reason = collision_reason(outcome.source, outcome.target);
      break;
    case platform::MoveStatus::failed:
      outcome.reason = Reason::move_failed;
      outcome.system_message = std::move(moved.system_message);
      break;
  }
}

}  // namespace firmname
