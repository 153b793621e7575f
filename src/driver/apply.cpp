#include "driver/apply.h"

#include "platform/moves.h"

namespace firmname {

namespace {

// A dry run's move: the name is free unless a file is there that no earlier
// file would have moved away, or an earlier file would have taken it.
void imagine_move(FileOutcome& outcome, DryRunNames& names) {
  const platform::NativeString source = outcome.source_path;
  if (names.freed.contains(source) && !names.taken.contains(source)) {
    clear(outcome.new_name);  // an earlier file would have moved this one away
    outcome.reason = Reason::cannot_be_read;
    outcome.system_message = platform::missing_file_message();
    return;
  }
  const platform::NativeString target(text_of(outcome.new_name));
  const bool occupied =
      names.taken.contains(target) || (platform::entry_exists(outcome.target) && !names.freed.contains(target));
  if (occupied) {
    outcome.reason = Reason::target_exists;
    return;
  }
  names.taken.insert(target);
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
      break;
    case platform::MoveStatus::target_exists:
      outcome.reason = Reason::target_exists;
      break;
    case platform::MoveStatus::failed:
      outcome.reason = Reason::move_failed;
      outcome.system_message = std::move(moved.system_message);
      break;
  }
}

}  // namespace firmname
