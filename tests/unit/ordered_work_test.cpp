// The ordered engine: results taken in input order whatever order they come
// in, and the bounds on what runs at once.
#include "driver/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <system_error>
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

// With one item, or one job, the calling thread decides every item itself,
// alternating with the takes, and starts no thread; items larger than the
// budget included.
TEST(OrderedWork, OneItemOrOneJobStartsNoThread) {
  struct Case {
    std::size_t items;
    unsigned workers;
  } const cases[] = {{3, 1}, {1, 8}, {0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, " << c.workers << " workers");
    std::vector<std::pair<char, std::size_t>> events, expected;
    for (std::size_t i = 0; i < c.items; ++i) expected.insert(expected.end(), {{'d', i}, {'t', i}});
    const auto caller = std::this_thread::get_id();
    run_in_order_fed(
        [&] {
          return Fed{c.items, true};
        },
        WorkLimits{c.workers, 1}, [](std::size_t) { return std::uint64_t{1000}; },
        [&](std::size_t i) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          events.emplace_back('d', i);
          return i;
        },
        [&](std::size_t i, std::size_t) { events.emplace_back('t', i); },
        [](auto&&) -> std::thread { throw std::logic_error("no thread may be started"); });
    EXPECT_EQ(events, expected);
  }
}

// Items listed a few at a time, as a walk lists them, in runs whose lengths
// are no multiple of any claim: each is decided once, only once listed, its
// cost asked once and in order (the budget's admissions), and all are taken
// in order, the last claim ending with the list.
TEST(OrderedWork, ItemsListedAsTheRunGoesAreEachDecidedOnceAndTakenInOrder) {
  struct Case {
    std::size_t items;
    std::size_t listed_at_once;
    unsigned workers;
  } const cases[] = {{1000, 1000, 8}, {1007, 3, 8}, {777, 50, 3}, {300, 7, 64}, {2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items by " << c.listed_at_once << ", " << c.workers << " workers");
    std::atomic<std::size_t> listed{0};
    std::vector<std::atomic<int>> decided(c.items);
    std::vector<std::size_t> costs_asked;  // under the engine's claims, one at a time
    std::atomic<bool> decided_unlisted{false};
    std::size_t next_expected = 0;
    run_in_order_fed(
        [&] {
          listed.store(std::min(c.items, listed.load() + c.listed_at_once));
          return Fed{listed.load(), listed.load() == c.items};
        },
        WorkLimits{c.workers, std::uint64_t{1} << 40},
        [&](std::size_t i) {
          costs_asked.push_back(i);
          return std::uint64_t{64} << 10;
        },
        [&](std::size_t i) {
          if (i >= listed.load()) decided_unlisted = true;
          decided[i].fetch_add(1);
          return i * 3;
        },
        [&](std::size_t i, std::size_t result) {
          EXPECT_EQ(i, next_expected++);
          EXPECT_EQ(result, i * 3);
        });
    EXPECT_EQ(next_expected, c.items);
    EXPECT_FALSE(decided_unlisted.load());
    std::vector<std::size_t> in_order(c.items);
    for (std::size_t i = 0; i < c.items; ++i) in_order[i] = i;
    EXPECT_EQ(costs_asked, in_order);
    for (std::size_t i = 0; i < c.items; ++i) EXPECT_EQ(decided[i].load(), 1) << i;
  }
}

// A system that gives no thread, or fewer than asked, for want of threads
// or of memory: the run is done by the threads it has, the calling thread
// alone if need be, in order. The threads it has hold their first item
// until a start has been refused, so that the refusal is always reached.
TEST(OrderedWork, ThreadsThatCannotBeStartedLeaveTheWorkToTheOthers) {
  struct Case {
    unsigned given;
    bool out_of_memory;  // the start fails for want of memory, not of threads
  } const cases[] = {{0, false}, {1, false}, {2, false}, {1, true}, {2, true}};
  for (const Case& c : cases) {
    const unsigned given = c.given;
    const bool out_of_memory = c.out_of_memory;
    SCOPED_TRACE(testing::Message() << given << " threads given" << (out_of_memory ? ", then no memory" : ""));
    constexpr std::size_t kItems = 500;
    unsigned started = 0;  // by the calling thread, which alone starts them
    std::mutex mutex;
    std::condition_variable refusal;
    bool refused = false;
    std::set<std::thread::id> deciders;
    std::size_t next_expected = 0;
    const auto caller = std::this_thread::get_id();
    run_in_order_fed(
        [] {
          return Fed{kItems, true};
        },
        WorkLimits{8, 1000}, [](std::size_t) { return std::uint64_t{1}; },
        [&](std::size_t i) {
          std::unique_lock lock(mutex);
          deciders.insert(std::this_thread::get_id());
          // Bounded, so that an engine that never asks again fails rather
          // than hangs.
          if (std::this_thread::get_id() != caller) {
            refusal.wait_for(lock, std::chrono::seconds(10), [&] { return refused; });
          }
          return i;
        },
        [&](std::size_t i, std::size_t result) {
          EXPECT_EQ(i, next_expected++);
          EXPECT_EQ(result, i);
        },
        [&](auto&& work) {
          if (started == given) {
            {
              const std::lock_guard lock(mutex);
              refused = true;
            }
            refusal.notify_all();
            if (out_of_memory) throw std::bad_alloc();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
          }
          ++started;
          return std::thread(std::forward<decltype(work)>(work));
        });
    EXPECT_TRUE(refused);
    EXPECT_EQ(next_expected, kItems);
    EXPECT_LE(deciders.size(), std::max(given, 1u));
    if (given == 0) {
      EXPECT_EQ(deciders, std::set<std::thread::id>{std::this_thread::get_id()});
    }
  }
}

}  // namespace
}  // namespace firmname
