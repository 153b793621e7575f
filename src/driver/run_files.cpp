#include "driver/run_files.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/processor_budget.h"
#include "driver/apply.h"
#include "driver/decide.h"
#include "driver/ordered_work.h"
#include "driver/progress_report.h"
#include "driver/report.h"
#include "driver/steady_list.h"
#include "driver/walk.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/output.h"
#include "platform/progress.h"
#include "platform/threads.h"
#include "sources/model_table.h"

namespace firmname {

namespace {

// What a run leaves the files' bytes when the machine does not say how much
// memory it has.
constexpr std::uint64_t kBudgetWithoutMemorySize = std::uint64_t{1} << 30;

constexpr const char* kNotMovedWithoutTheLog = "the log cannot be written";

// The files of the run in order: each argument as it is, and with
// --recursive the files of each folder argument in the walk's order (the
// hidden ones only with --hidden; an argument is taken whatever its name).
// A file is listed once however many ways lead to it, unless it is an
// argument itself (every argument is handled in turn). Listed a step at a
// time as the run goes, on the thread that moves the files, between their
// moves: the first files are decided while the rest are listed, and the
// walk needs no lock of its own. The list of a walk that is ahead of the
// moves is all a file moved into a folder walked later needs: by then its
// identity is seen, so it is not taken again.
class RunList {
 public:
  explicit RunList(const Options& options) : options_(options) {}

  // Lists some more.
  Fed step() {
    if (walk_) {
      const bool more = walk_->step(stepped_);
      for (WalkItem& item : stepped_) items_.push_back(std::move(item));
      stepped_.clear();
      if (!more) walk_.reset();
    } else {
      // A few arguments at a time, so that a long command line is fed to
      // the workers in parts too.
      for (std::size_t k = 0; k < kArgumentsAtOnce && !walk_ && next_argument_ < options_.files.size(); ++k) {
        list_argument(options_.files[next_argument_++]);
      }
    }
    return {items_.size(), !walk_ && next_argument_ == options_.files.size()};
  }
  void list_all() {
    while (!step().all) {
    }
  }
  const SteadyList<WalkItem>& items() const { return items_; }

  // A file the run has made (a move to another volume copies): should the
  // walk reach the folder it was put in, it is not taken as one of the
  // run's files.
  void made(const platform::FileIdentity& file) { seen_.insert(file); }

 private:
  static constexpr std::size_t kArgumentsAtOnce = 64;

  void list_argument(const platform::NativeChar* argument) {
    const auto status = platform::status_of(argument);
    if (options_.recursive && status && status->kind == platform::EntryKind::folder) {
      walk_.emplace(argument, status->identity, options_.hidden ? HiddenEntries::walked : HiddenEntries::skipped,
                    seen_);
      return;
    }
    if (status && status->kind == platform::EntryKind::regular_file) seen_.insert(status->identity);
    items_.push_back({argument, {nullptr, argument}, std::nullopt, status ? status->size : 0, WalkProblem::none});
  }

  const Options& options_;
  SeenFiles seen_;
  std::size_t next_argument_ = 0;
  std::optional<FolderWalk> walk_;
  std::vector<WalkItem> stepped_;
  SteadyList<WalkItem> items_;
};

// The first step for one item, on a worker. Whatever goes wrong (even
// memory running out) ends with this file, counted as failed.
FileOutcome decide_item(const WalkItem& item, const Options& options) {
  FileOutcome outcome;
  outcome.source_path = item.path.c_str();
  try {
    switch (item.problem) {
      case WalkProblem::unreadable:
        outcome.reason = Reason::cannot_be_read;
        outcome.system_message = item.problem_message;
        return outcome;
      case WalkProblem::folder_loop:
        outcome.reason = Reason::folder_loop;
        return outcome;
      case WalkProblem::none:
        break;
    }
    const processor_budget::Hold processor;
    return decide(item, options);
  } catch (const std::bad_alloc&) {
    outcome.reason = Reason::out_of_memory;
  } catch (...) {
    outcome.reason = Reason::internal_error;
  }
  return outcome;
}

// The files this run has moved, by the file number of the identity they had
// when decided, without the volume: a number met on another volume only
// costs a second decision, and a file renamed while it is read may come
// without its volume (wine tells 0).
using MovedFiles = std::unordered_set<std::uint64_t>;

// True when an earlier move of this run may have changed what the file's
// decision rests on, which happens only when it was decided ahead, while
// earlier files were still being moved: its file was moved already (under
// another name, or as the target of a link), or it was missing then and a
// move may have brought something to its name. Deciding it again now gives
// what deciding it after those moves gives.
bool decided_on_stale_ground(const FileOutcome& outcome, const WalkItem& item, const MovedFiles& moved) {
  if (moved.empty() || item.problem != WalkProblem::none) return false;
  return outcome.reason == Reason::cannot_be_read || moved.contains(outcome.loaded.index);
}

// The second step for one item, in the run's order. Whatever goes wrong
// ends with this file, counted as failed.
void apply_item(FileOutcome& outcome, bool dry_run, DryRunNames& names, MovedFiles& moved) {
  try {
    apply(outcome, dry_run, names);
  } catch (const std::bad_alloc&) {
    outcome.reason = Reason::out_of_memory;
    return;
  } catch (...) {
    outcome.reason = Reason::internal_error;
    return;
  }
  if (dry_run || outcome.reason != Reason::none) return;
  try {
    moved.insert(outcome.loaded.index);
  } catch (...) {
    // Without memory for the record, a later name of this file is taken as
    // it was decided; nothing else comes of it.
  }
}

// Descriptors that a run needs besides its workers', those open when it
// starts and the folders held idle: a move across volumes (the source, the
// copy, their folders); and those each worker holds while it loads a file
// (the file, its folder and the one above it).
constexpr std::uint64_t kDescriptorsOfAMove = 6;
constexpr std::uint64_t kDescriptorsPerWorker = 3;

// As many workers as asked, as the process may open files for: a run under
// a low limit of open files takes fewer jobs and gets the same outcome.
unsigned workers_for(unsigned jobs) {
  const std::uint64_t limit = platform::open_files_limit();
  const std::uint64_t beside_workers = kDescriptorsOfAMove + platform::most_idle_folders();
  const std::uint64_t needed = beside_workers + kDescriptorsPerWorker * jobs;
  if (jobs == 1 || limit == 0 || limit >= 2 * needed) return jobs;
  // Close to the limit, the descriptors open already count too.
  const std::uint64_t taken = beside_workers + platform::open_files_in_use();
  const std::uint64_t room = limit > taken ? limit - taken : 0;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(room / kDescriptorsPerWorker, 1, jobs));
}

// The model table, once read, takes its bytes out of the files' budget.
WorkLimits limits_for(const Options& options) {
  const std::uint64_t memory = platform::physical_memory();
  return {workers_for(options.jobs != 0 ? options.jobs : platform::processor_count()),
          memory != 0 ? memory / 4 : kBudgetWithoutMemorySize,
          [] { return model_table_bytes() + platform::read_buffer_bytes(); }};
}

}  // namespace

bool run_files(const Options& options, MoveLog& move_log, WriteError& write_error) {
  RunList list(options);
  const SteadyList<WalkItem>& items = list.items();
  // Progress only where nothing else speaks, on a terminal, for a run that
  // asked for something (a plain run stays silent). It counts the files of
  // the whole run, so they are all listed first.
  ProgressReport progress;
  if (options.any_option && !prints_lines(options) && platform::stderr_is_terminal()) {
    list.list_all();
    progress.shown = items.size() > 1;
    progress.files = items.size();
    if (!items.empty()) draw_progress(progress, items[0].path);
  }

  Tally tally;
  MovedFiles moved;
  DryRunNames dry_run_names;
  // The jobs are the processors the run keeps busy: those that files
  // being decided leave idle may scan parts of a large one.
  const WorkLimits limits = limits_for(options);
  processor_budget::set_total(limits.workers);
  // The listing may run out of memory while workers run, which must not
  // leave the engine by an exception: the run then ends with the files
  // listed so far, and the exception goes on from here.
  std::exception_ptr listing_failed;
  const auto list_more = [&]() -> Fed {
    try {
      return list.step();
    } catch (...) {
      listing_failed = std::current_exception();
      return {items.size(), true};
    }
  };
  run_in_order_fed(
      list_more, limits, [&](std::size_t i) { return items[i].size; },
      [&](std::size_t i) { return decide_item(items[i], options); },
      [&](std::size_t i, FileOutcome outcome) {
        if (decided_on_stale_ground(outcome, items[i], moved)) outcome = decide_item(items[i], options);
        if (move_log.error && outcome.reason == Reason::none && !options.dry_run) {
          // A move the log could not hold could not be taken back.
          outcome.reason = Reason::move_failed;
          outcome.system_message = kNotMovedWithoutTheLog;
        }
        {
          // A move and its line in the log are made whole: an ending signal
          // waits for the line.
          std::optional<platform::EndingSignalsWait> until_it_is_logged;
          if (move_log.file) until_it_is_logged.emplace();
          apply_item(outcome, options.dry_run, dry_run_names, moved);
          if (outcome.copy) {
            try {
              list.made(*outcome.copy);
            } catch (...) {
              // Without memory for it, the walk may meet the copy later,
              // which is already named: it is left alone.
            }
          }
          if (!options.dry_run && outcome.reason == Reason::none) {
            try {
              log_move(move_log, outcome);
            } catch (...) {
              move_log.error = "out of memory";
            }
          }
        }
        // Nothing may leave this step while the workers run: a line or a
        // redraw that fails is lost, and the outcome still counts.
        try {
          if (is_failure(outcome.reason)) make_room_for_a_line(progress);
          report(outcome, options, write_error);
        } catch (...) {
        }
        count(tally, outcome);
        const bool last = !progress.shown || i + 1 == items.size();
        try {
          file_done(progress, items[i].size, last ? platform::NativeView() : platform::NativeView(items[i + 1].path));
        } catch (...) {
        }
      });
  end_progress(progress);
  if (listing_failed) std::rethrow_exception(listing_failed);

  // The sum of the run: asked for with the lines of --verbose and --dry-run,
  // and at a terminal the last word of every run with options.
  if (options.verbose || options.dry_run || (options.any_option && platform::stderr_is_terminal())) {
    write_line(platform::OutputStream::standard_error, summary_line(tally, options.dry_run), write_error);
  }
  return tally.failed == 0;
}

}  // namespace firmname
