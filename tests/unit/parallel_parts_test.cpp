// Parts of one task on the processors that the files being decided leave
// idle.
#include "base/parallel_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/processor_budget.h"
#include "platform/files.h"

namespace firmname {
namespace {

TEST(ProcessorBudget, LendsOnlyWhatTheFilesBeingDecidedLeaveIdle) {
  processor_budget::set_total(4);
  {
    // Takes one of the four processors while it lives, so a request for five gets three and the
    // next gets none.
    const processor_budget::Hold deciding;
    EXPECT_EQ(processor_budget::borrow(5), 3u);
    EXPECT_EQ(processor_budget::borrow(1), 0u);
    processor_budget::give_back(3);
    // Five holds on four processors: the idle count must stop at none, not wrap round to a large
    // number.
    const processor_budget::Hold another, and_another, one_more, more_than_there_are;
    EXPECT_EQ(processor_budget::borrow(1), 0u);
  }
  // The holds ended with the block, so the request is met in full.
  EXPECT_EQ(processor_budget::borrow(2), 2u);
  processor_budget::set_total(0);
}

// Shared by the threads of a run, hence the mutex. The vector keeps a part that ran twice visible,
// while the sets count distinct threads and watches.
struct Record {
  std::mutex mutex;
  std::vector<std::size_t> parts;
  std::set<std::thread::id> threads;
  std::set<platform::ContentWatch> watches;

  void note(std::size_t part) {
    const std::lock_guard lock(mutex);
    parts.push_back(part);
    threads.insert(std::this_thread::get_id());
    watches.insert(platform::current_content_watch());
  }
};

// Each part waits for the others, so each runs on a thread of its own.
TEST(RunParts, RunsEachPartOnceOnLentProcessorsUnderTheCallersWatch) {
  processor_budget::set_total(4);
  Record record;
  // Needs all four parts under way at once: parts run one after another on a thread would wait
  // here for good.
  std::barrier all_started(4);
  auto part = [&](std::size_t k) noexcept {
    all_started.arrive_and_wait();
    record.note(k);
  };
  run_parts(4, 8, PartTask::of(part));
  // The order in which parts get to note themselves is open, so it is sorted away.
  std::sort(record.parts.begin(), record.parts.end());
  EXPECT_EQ(record.parts, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(record.threads.size(), 4u);
  EXPECT_EQ(record.watches, (std::set<platform::ContentWatch>{platform::current_content_watch()}));
  // All lent processors came back.
  EXPECT_EQ(processor_budget::borrow(8), 4u);
  processor_budget::set_total(0);
}

TEST(RunParts, RunsThePartsInOrderOnTheCallingThreadWithNothingToLend) {
  processor_budget::set_total(0);
  Record record;
  auto part = [&](std::size_t k) noexcept { record.note(k); };
  run_parts(5, 8, PartTask::of(part));
  // Not sorted here, because the order is itself what is checked: eight helpers are allowed, but
  // none can be lent.
  EXPECT_EQ(record.parts, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(record.threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
}

}  // namespace
}  // namespace firmname
