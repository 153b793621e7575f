// The ordered engine: results taken in input order whatever order they come
// in, and the bounds on what runs at once.
#include "driver/ordered_work.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace firmname {
namespace {

TEST(ByteBudget, AdmitsInTicketOrderWithinTheBudget) {
  ByteBudget budget{100};
  EXPECT_FALSE(budget.try_admit(1, 10));  // not its turn: ticket 0 first
  EXPECT_TRUE(budget.try_admit(0, 60));
  EXPECT_FALSE(budget.try_admit(1, 41));  // no room
  EXPECT_FALSE(budget.try_admit(2, 1));   // behind ticket 1, though it would fit
  EXPECT_TRUE(budget.try_admit(1, 40));
  EXPECT_EQ(budget.in_use, 100u);
  EXPECT_TRUE(budget.try_admit(2, 0));  // an empty file takes nothing
  budget.release(60);
  EXPECT_TRUE(budget.try_admit(3, 60));
}

TEST(ByteBudget, ItemLargerThanTheBudgetRunsAlone) {
  ByteBudget budget{100};
  EXPECT_TRUE(budget.try_admit(0, 10));
  EXPECT_FALSE(budget.try_admit(1, 500));  // waits until nothing else is in
  budget.release(10);
  EXPECT_TRUE(budget.try_admit(1, 500));
  EXPECT_FALSE(budget.try_admit(2, 0));  // and nothing joins it
  budget.release(500);
  EXPECT_TRUE(budget.try_admit(2, 0));
  EXPECT_FALSE(budget.try_admit(3, 500));  // not even beside an empty file
  budget.release(0);
  EXPECT_TRUE(budget.try_admit(3, 500));
}

TEST(ByteBudget, BytesHeldBesideTheItemsTakeRoom) {
  ByteBudget budget{100};
  EXPECT_TRUE(budget.try_admit(0, 30, 40));
  EXPECT_FALSE(budget.try_admit(1, 31, 40));  // 30 + 40 in use
  EXPECT_TRUE(budget.try_admit(1, 30, 40));
  budget.release(30);
  budget.release(30);
  EXPECT_TRUE(budget.try_admit(2, 500, 200));  // alone, it runs whatever is held beside
}

// Each item finishes only after the one behind it has finished, so the
// results come in exactly reverse order; they are still taken in order.
TEST(OrderedWork, ResultsAreTakenInInputOrderWhateverOrderTheyComeIn) {
  constexpr std::size_t kItems = 6;
  std::mutex mutex;
  std::condition_variable finished_one;
  std::vector<bool> finished(kItems + 1, false);
  finished[kItems] = true;
  std::vector<std::pair<char, std::size_t>> events;  // 'd' decided, 't' taken

  run_in_order(
      kItems, WorkLimits{kItems, 1000}, [](std::size_t) { return std::uint64_t{1}; },
      [&](std::size_t i) {
        std::unique_lock lock(mutex);
        finished_one.wait(lock, [&] { return finished[i + 1]; });
        finished[i] = true;
        events.emplace_back('d', i);
        finished_one.notify_all();
        return i * i;
      },
      [&](std::size_t i, std::size_t result) {
        EXPECT_EQ(result, i * i);
        std::lock_guard lock(mutex);
        events.emplace_back('t', i);
      });

  std::vector<std::pair<char, std::size_t>> expected;
  for (std::size_t k = 0; k < kItems; ++k) expected.emplace_back('d', kItems - 1 - k);
  for (std::size_t k = 0; k < kItems; ++k) expected.emplace_back('t', k);
  EXPECT_EQ(events, expected);
}

TEST(OrderedWork, OneWorkerAlternatesDecideAndTake) {
  std::vector<std::pair<char, std::size_t>> events;
  run_in_order(
      3, WorkLimits{1, 1}, [](std::size_t) { return std::uint64_t{1000}; },
      [&](std::size_t i) {
        events.emplace_back('d', i);
        return i;
      },
      [&](std::size_t i, std::size_t) { events.emplace_back('t', i); });
  EXPECT_EQ(events,
            (std::vector<std::pair<char, std::size_t>>{{'d', 0}, {'t', 0}, {'d', 1}, {'t', 1}, {'d', 2}, {'t', 2}}));
}

// Many items of mixed sizes, some larger than the whole budget: whenever an
// item starts, what is running with it stays within the limits, and no
// result runs further ahead of the one taken than the waiting window. The
// engine takes a slot before an item starts and gives it back after it
// ends, so what the items see running is never more than the engine lets
// run.
TEST(OrderedWork, RunningItemsStayWithinWorkersBudgetAndWindow) {
  constexpr std::size_t kItems = 400;
  constexpr unsigned kWorkers = 4;
  constexpr std::uint64_t kBudget = 1000;
  std::vector<std::uint64_t> costs(kItems);
  std::mt19937 random(7);
  for (auto& cost : costs) cost = random() % 5 == 0 ? 1500 : random() % 600;

  std::mutex mutex;
  unsigned running = 0;
  std::uint64_t running_bytes = 0;
  std::size_t taken = 0;
  std::vector<std::pair<char, std::size_t>> violations;  // 'w' workers, 'b' budget, 'a' ahead
  std::size_t next_expected = 0;

  run_in_order(
      kItems, WorkLimits{kWorkers, kBudget}, [&](std::size_t i) { return costs[i]; },
      [&](std::size_t i) {
        {
          std::lock_guard lock(mutex);
          ++running;
          running_bytes += costs[i];
          if (running > kWorkers) violations.emplace_back('w', i);
          if (running > 1 && running_bytes > kBudget) violations.emplace_back('b', i);
          // One item may be between the engine's hand-over and the take below.
          if (i > taken + kWaitingResultsPerWorker * kWorkers) violations.emplace_back('a', i);
        }
        std::this_thread::yield();
        std::lock_guard lock(mutex);
        --running;
        running_bytes -= costs[i];
        return i;
      },
      [&](std::size_t i, std::size_t result) {
        EXPECT_EQ(i, next_expected++);
        EXPECT_EQ(result, i);
        std::lock_guard lock(mutex);
        ++taken;
      });

  EXPECT_EQ(next_expected, kItems);
  EXPECT_EQ(violations, (std::vector<std::pair<char, std::size_t>>{}));
}

}  // namespace
}  // namespace firmname
