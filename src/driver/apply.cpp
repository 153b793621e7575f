#include "driver/apply.h"

namespace firmname {

void apply(FileOutcome& outcome, bool dry_run, NamesTakenInDryRun& taken) {
  if (outcome.reason != Reason::none) return;
  const platform::NativeChar* const target = c_str(outcome.new_name);
  if (dry_run) {
    if (platform::entry_exists(target) || !taken.emplace(text_of(outcome.new_name)).second) {
      outcome.reason = Reason::target_exists;
    }
    return;
  }
  platform::MoveResult moved = platform::move_without_replacing(outcome.source_path, target, outcome.loaded);
  switch (moved.status) {
    case platform::MoveStatus::moved:
      break;
    case platform::MoveStatus::target_exists:
      outcome.reason = Reason::target_exists;
      break;
    case platform::MoveStatus::failed:
      outcome.reason = Reason::move_failed;
      outcome.move_error = std::move(moved.system_message);
      break;
  }
}

}  // namespace firmname
