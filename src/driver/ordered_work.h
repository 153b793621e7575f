// Many items worked on at once, their outcomes taken one at a time in order.
//
// The expensive step of each item (for a file: load and classify it) runs on
// worker threads; the step whose effects must not depend on timing (move the
// file, report it) runs on the calling thread, item after item in input
// order. So the outcome of a run is the same for any number of workers.
//
// Memory stays bounded: at most `workers` items are in their expensive step
// at once, results wait for their turn in a window of a few per worker, and
// the bytes the running items hold stay within a budget, which items enter
// strictly in input order, so that a large one waits for room rather than
// being overtaken for ever. An item larger than the whole budget runs alone.
// What the run holds beside the items (the model table) comes out of the
// same budget; it changes only while an item is in, whose release then lets
// the waiting try again.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/threads.h"

namespace firmname {

struct WorkLimits {
  unsigned workers = 1;           // items in their expensive step at once
  std::uint64_t byte_budget = 0;  // bytes those items may hold together
  // Bytes held beside the items out of the same budget (what a step read
  // once for the whole run), asked at each admission; none when null.
  std::uint64_t (*bytes_held_beside)() = nullptr;
};

// The byte budget's books: items are admitted by ticket, 0, 1, 2, ..., each
// only once the one before it is in.
struct ByteBudget {
  std::uint64_t budget = 0;
  std::uint64_t in_use = 0;
  std::size_t holders = 0;  // items admitted and not yet released
  std::size_t next_ticket = 0;

  // Admits the item with `ticket` holding `bytes`, if it is its turn and
  // there is room beside what the items in and `held_beside` take, or
  // nothing else is in.
  bool try_admit(std::size_t ticket, std::uint64_t bytes, std::uint64_t held_beside = 0) {
    if (ticket != next_ticket) return false;
    const std::uint64_t taken = in_use + held_beside;
    if (holders != 0 && (taken > budget || bytes > budget - taken)) return false;
    in_use += bytes;
    ++holders;
    ++next_ticket;
    return true;
  }
  void release(std::uint64_t bytes) {
    in_use -= bytes;
    --holders;
  }
};

// Results waiting to be taken: per worker this many, so that a slow item
// does not stop the others at once.
inline constexpr std::size_t kWaitingResultsPerWorker = 4;

// Calls decide(i) for every i below `count`, on up to `limits.workers`
// threads, and consume(i, result of decide(i)) on the calling thread for
// i = 0, 1, 2, ... in that order. cost(i) tells, on the worker just before
// decide(i), how many bytes decide(i) holds while it runs; cost and decide
// run on several threads at once. With one worker or one item no thread is
// started: decide and consume alternate here. None of the three may throw:
// the workers could not be stopped and joined then.
template <typename Cost, typename Decide, typename Consume>
void run_in_order(std::size_t count, const WorkLimits& limits, Cost&& cost, Decide&& decide, Consume&& consume) {
  using Result = std::invoke_result_t<Decide&, std::size_t>;
  if (limits.workers <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) consume(i, decide(i));
    return;
  }

  const std::size_t window = kWaitingResultsPerWorker * limits.workers;
  std::vector<std::optional<Result>> waiting(window);  // item i in waiting[i % window]
  std::mutex mutex;
  // Each wait has its own condition and count of waiters, so that a change
  // wakes only a thread it can let go on: small files come and go faster
  // than a crowd of woken threads.
  struct Waiters {
    std::condition_variable condition;
    std::size_t count = 0;
  };
  Waiters for_room;    // workers waiting for a free place in the window
  Waiters for_budget;  // workers waiting for their turn and their bytes
  Waiters for_result;  // the calling thread, waiting for the next result
  const auto wait = [](std::unique_lock<std::mutex>& lock, Waiters& waiters, auto ready) {
    ++waiters.count;
    waiters.condition.wait(lock, ready);
    --waiters.count;
  };
  ByteBudget budget{limits.byte_budget};
  std::size_t next_to_claim = 0;
  std::size_t next_to_consume = 0;

  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      wait(lock, for_room, [&] { return next_to_claim == count || next_to_claim < next_to_consume + window; });
      if (next_to_claim == count) return;
      const std::size_t item = next_to_claim++;
      if (next_to_claim == count) for_room.condition.notify_all();  // nothing left: the others may end
      lock.unlock();
      const std::uint64_t bytes = cost(item);
      lock.lock();
      wait(lock, for_budget, [&] {
        return budget.try_admit(item, bytes, limits.bytes_held_beside != nullptr ? limits.bytes_held_beside() : 0);
      });
      if (for_budget.count != 0) for_budget.condition.notify_all();  // the next ticket may fit as well
      lock.unlock();
      Result result = decide(item);
      lock.lock();
      budget.release(bytes);
      if (for_budget.count != 0) for_budget.condition.notify_all();
      waiting[item % window].emplace(std::move(result));
      if (item == next_to_consume && for_result.count != 0) for_result.condition.notify_one();
    }
  };

  std::vector<std::thread> threads;
  const std::size_t wanted = std::min<std::size_t>(limits.workers, count);
  threads.reserve(wanted);
  {
    const platform::EndingSignalsWait the_workers_never_take_them;
    for (std::size_t k = 0; k < wanted; ++k) {
      // A system out of threads gets the work done by those it gave.
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  if (threads.empty()) {
    for (std::size_t i = 0; i < count; ++i) consume(i, decide(i));
    return;
  }

  for (std::size_t i = 0; i < count; ++i) {
    std::unique_lock lock(mutex);
    wait(lock, for_result, [&] { return waiting[i % window].has_value(); });
    Result result = std::move(*waiting[i % window]);
    waiting[i % window].reset();
    next_to_consume = i + 1;
    if (for_room.count != 0) for_room.condition.notify_one();  // one more place in the window
    lock.unlock();
    consume(i, std::move(result));
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace firmname
