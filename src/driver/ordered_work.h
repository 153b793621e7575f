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
//
// The hand-off costs next to nothing per item, since small files come and go
// faster than threads can be woken: a worker claims a few items at once
// under a lock taken once per claim, and publishes each result in its slot
// with an atomic flag the calling thread reads in order. A thread sleeps only
// when there is nothing for it, and is woken only by a change that gives it
// something. Workers are started one at a time, and only while the calling
// thread would wait for a result: a run whose moves are the slower step gets
// no more threads than keep up with them.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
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
  void release(std::uint64_t bytes, std::size_t items = 1) {
    in_use -= bytes;
    holders -= items;
  }
};

// Results waiting to be taken: per worker this many, so that a slow item
// does not stop the others at once.
inline constexpr std::size_t kWaitingResultsPerWorker = 4;

// A claim takes at most this many items, and stops once it holds this many
// bytes: enough to make the lock rare for small files, few enough that
// large ones still spread over the workers.
inline constexpr std::size_t kLargestClaim = 32;
inline constexpr std::uint64_t kClaimBytes = std::uint64_t{2} << 20;

// How many items a claim at `next` takes, with `left` claimable: one each
// while the run starts, so that the first result comes at once and every
// worker gets some, more as it goes, and a share of what is left at the end.
inline std::size_t claim_size(std::size_t next, std::size_t left, unsigned workers) {
  return std::clamp<std::size_t>(std::min(next, left) / workers, 1, kLargestClaim);
}

// What a feed has listed so far: `count` items, and whether that is all.
struct Fed {
  std::size_t count = 0;
  bool all = true;
};

// Starts a thread running `work`; throws std::system_error when the system
// gives no more.
struct StartThread {
  template <typename Work>
  std::thread operator()(Work&& work) const {
    return std::thread(std::forward<Work>(work));
  }
};

namespace ordered_work_detail {

// A count that threads sleep on until it changes, woken one or all. Each
// wake takes the lock, so a thread that has looked at the count and not
// yet gone to sleep is not missed. (std::atomic::wait left runs of the
// Windows build asleep for ever.)
class WakeSignal {
 public:
  std::uint32_t load() const { return count_.load(std::memory_order_seq_cst); }
  void bump() { count_.fetch_add(1, std::memory_order_seq_cst); }
  void wait(std::uint32_t seen) {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [&] { return count_.load(std::memory_order_seq_cst) != seen; });
  }
  void notify_one() {
    { const std::lock_guard lock(mutex_); }
    condition_.notify_one();
  }
  void notify_all() {
    { const std::lock_guard lock(mutex_); }
    condition_.notify_all();
  }

 private:
  std::atomic<std::uint32_t> count_{0};
  std::mutex mutex_;
  std::condition_variable condition_;
};

template <typename Result>
struct alignas(64) Slot {
  std::atomic<std::uint32_t> ready{0};
  std::optional<Result> result;
};

inline constexpr std::size_t kNobody = std::numeric_limits<std::size_t>::max();

template <typename Feed, typename Cost, typename Decide, typename Consume, typename Start>
class OrderedRun {
 public:
  using Result = std::invoke_result_t<Decide&, std::size_t>;

  OrderedRun(Feed& feed, const WorkLimits& limits, Cost& cost, Decide& decide, Consume& consume, Start& start)
      : feed_(feed),
        limits_(limits),
        cost_(cost),
        decide_(decide),
        consume_(consume),
        start_(start),
        window_(kWaitingResultsPerWorker * limits.workers),
        slots_(new Slot<Result>[window_]),
        startable_(limits.workers),
        budget_{limits.byte_budget} {
    threads_.reserve(limits.workers);
  }

  void run() {
    for (std::size_t i = 0;; ++i) {
      while (i >= available_.load(std::memory_order_relaxed) && !fed_all_.load(std::memory_order_relaxed)) {
        feed_more();
      }
      if (i >= available_.load(std::memory_order_relaxed)) break;
      // Workers that would soon run out of items get more before the
      // calling thread turns to this one.
      while (workers_run_short()) feed_more();
      Slot<Result>& slot = slots_[i % window_];
      wait_for(i, slot);
      Result result = std::move(*slot.result);
      slot.result.reset();
      slot.ready.store(0, std::memory_order_relaxed);
      consumed_.store(i + 1, std::memory_order_seq_cst);
      // Workers that wait for room are woken as half the window comes
      // free, not at every item. The room grows by one per item taken, so
      // it cannot pass that mark unseen.
      if (i + 1 + window_ - cursor_.load(std::memory_order_seq_cst) == (window_ + 1) / 2) wake_a_worker();
      consume_(i, std::move(result));
    }
    stop_.store(true, std::memory_order_seq_cst);
    work_signal_.bump();
    work_signal_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  // On the calling thread only.
  void feed_more() {
    const Fed fed = feed_();
    fed_all_.store(fed.all, std::memory_order_relaxed);
    if (fed.count == available_.load(std::memory_order_relaxed)) return;
    available_.store(fed.count, std::memory_order_seq_cst);
    wake_a_worker();
  }

  // The walk runs on this thread, between results and while it would
  // wait, rather than on one of its own, which measured no faster over
  // 10,000 and 100,000 small files: the kernel's part of the loads and
  // moves bounds those runs.
  bool workers_run_short() const {
    return !fed_all_.load(std::memory_order_relaxed) &&
           available_.load(std::memory_order_relaxed) - cursor_.load(std::memory_order_relaxed) < window_;
  }

  void wake_a_worker() {
    work_signal_.bump();
    if (sleeping_.load(std::memory_order_seq_cst) != 0) work_signal_.notify_one();
  }

  bool claimable() const {
    const std::size_t limit =
        std::min(available_.load(std::memory_order_acquire), consumed_.load(std::memory_order_acquire) + window_);
    return cursor_.load(std::memory_order_acquire) < limit;
  }

  // The next items in order, at most `most`, as far as they are listed, the
  // window has room and the budget admits them: [first, first + n) with
  // their costs. Under the lock, so that items enter the budget in order.
  std::size_t claim(std::size_t most, std::size_t& first, std::uint64_t* costs) {
    const std::lock_guard lock(claim_mutex_);
    // Releases are counted without the lock, and come into the books here.
    budget_.release(released_bytes_.exchange(0, std::memory_order_acquire),
                    released_items_.exchange(0, std::memory_order_acquire));
    first = budget_.next_ticket;
    const std::size_t listed = available_.load(std::memory_order_acquire);
    const std::size_t limit = std::min(listed, consumed_.load(std::memory_order_acquire) + window_);
    if (first >= limit) return 0;
    // Only the end of the list is shared out: more may come of a walk.
    const std::size_t left =
        fed_all_.load(std::memory_order_relaxed) ? listed - first : std::numeric_limits<std::size_t>::max();
    most = std::min(most, claim_size(first, left, limits_.workers));
    std::size_t n = 0;
    std::uint64_t bytes_claimed = 0;
    while (n < most && first + n < limit && bytes_claimed < kClaimBytes) {
      const std::uint64_t bytes = cost_(first + n);
      if (!budget_.try_admit(first + n, bytes,
                             limits_.bytes_held_beside != nullptr ? limits_.bytes_held_beside() : 0)) {
        break;  // the worker that holds the room claims it when it gives it back
      }
      costs[n++] = bytes;
      bytes_claimed += bytes;
    }
    large_claims_.store(bytes_claimed >= kClaimBytes && n == 1, std::memory_order_relaxed);
    cursor_.store(first + n, std::memory_order_seq_cst);
    return n;
  }

  // Decides the claimed items in order, each published to the calling
  // thread as soon as it is done.
  void decide_claimed(std::size_t first, std::size_t n, const std::uint64_t* costs) {
    for (std::size_t k = 0; k < n; ++k) {
      Slot<Result>& slot = slots_[(first + k) % window_];
      slot.result.emplace(decide_(first + k));
      slot.ready.store(1, std::memory_order_seq_cst);
      if (awaited_.load(std::memory_order_seq_cst) == first + k) wake_the_caller();
      released_bytes_.fetch_add(costs[k], std::memory_order_release);
      released_items_.fetch_add(1, std::memory_order_release);
    }
  }

  void work() {
    std::uint64_t costs[kLargestClaim];
    for (;;) {
      const std::uint32_t seen = work_signal_.load();
      std::size_t first = 0;
      const std::size_t n = claim(kLargestClaim, first, costs);
      if (n == 0) {
        if (stop_.load(std::memory_order_seq_cst)) return;
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        work_signal_.wait(seen);
        sleeping_.fetch_sub(1, std::memory_order_seq_cst);
        continue;
      }
      // One more worker is welcome while the caller waits and this one
      // leaves items that nobody else is free to take.
      idle_.fetch_sub(1, std::memory_order_seq_cst);
      if (awaited_.load(std::memory_order_seq_cst) != kNobody && worker_welcome()) wake_the_caller();
      // And one asleep is woken for what this claim left, one after
      // another, as many as there is work for.
      if (sleeping_.load(std::memory_order_seq_cst) != 0 && claimable()) wake_a_worker();
      decide_claimed(first, n, costs);
      idle_.fetch_add(1, std::memory_order_seq_cst);
    }
  }

  void wake_the_caller() {
    caller_signal_.bump();
    caller_signal_.notify_one();
  }

  // True when every worker holds items and more are there for another,
  // or, for large items, when more are there than the idle workers take:
  // those are claimed one by one, and each start need not wait for the
  // one before it to claim.
  bool worker_welcome() const {
    if (started_.load(std::memory_order_relaxed) >= startable_.load(std::memory_order_relaxed)) return false;
    const unsigned idle = idle_.load(std::memory_order_seq_cst);
    if (idle == 0) return claimable();
    const std::size_t next = cursor_.load(std::memory_order_seq_cst) + idle;
    const std::size_t limit =
        std::min(available_.load(std::memory_order_acquire), consumed_.load(std::memory_order_acquire) + window_);
    return large_claims_.load(std::memory_order_relaxed) && next < limit;
  }

  // Starts one more worker, unless the system gives no more threads.
  void start_a_worker() {
    idle_.fetch_add(1, std::memory_order_seq_cst);  // it starts without items
    try {
      const platform::EndingSignalsWait the_workers_never_take_them;
      threads_.push_back(start_([this] { work(); }));
    } catch (...) {
      // A system out of threads (or of the memory to start one) gets the
      // work done by those it gave.
      idle_.fetch_sub(1, std::memory_order_seq_cst);
      startable_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
      return;
    }
    started_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
  }

  // Until item i's result is in its slot, on the calling thread.
  void wait_for(std::size_t i, Slot<Result>& slot) {
    while (slot.ready.load(std::memory_order_acquire) == 0) {
      const bool nobody_has_it = cursor_.load(std::memory_order_seq_cst) == i;
      const bool alone = nobody_has_it && fed_all_.load(std::memory_order_relaxed) &&
                         available_.load(std::memory_order_relaxed) == i + 1;
      if (nobody_has_it && threads_.empty() && (alone || startable_.load(std::memory_order_relaxed) == 0)) {
        // The last item, with no worker yet, or no worker to be had: the
        // calling thread decides it itself rather than wait.
        std::uint64_t cost = 0;
        std::size_t first = 0;
        if (claim(1, first, &cost) == 1) decide_claimed(first, 1, &cost);
        continue;
      }
      if (worker_welcome()) {
        start_a_worker();  // or, if none can be had, look again
        continue;
      }
      if (workers_run_short()) {
        feed_more();
        continue;
      }
      if (nobody_has_it) wake_a_worker();  // one asleep since before the room was made
      // Said before the last look, so that a worker that publishes the
      // result or leaves items behind after it wakes this thread.
      const std::uint32_t seen = caller_signal_.load();
      awaited_.store(i, std::memory_order_seq_cst);
      if (slot.ready.load(std::memory_order_seq_cst) == 0 && !worker_welcome()) {
        caller_signal_.wait(seen);
      }
      awaited_.store(kNobody, std::memory_order_seq_cst);
    }
  }

  Feed& feed_;
  const WorkLimits& limits_;
  Cost& cost_;
  Decide& decide_;
  Consume& consume_;
  Start& start_;
  const std::size_t window_;  // item i waits in slots_[i % window_]
  const std::unique_ptr<Slot<Result>[]> slots_;

  // Written by the calling thread.
  std::atomic<bool> fed_all_{false};
  std::atomic<std::size_t> available_{0};  // items listed
  std::atomic<std::size_t> consumed_{0};   // results taken
  std::atomic<std::size_t> awaited_{kNobody};
  WakeSignal caller_signal_;  // the calling thread sleeps on it
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::atomic<unsigned> started_{0};
  std::atomic<unsigned> startable_;

  // Claims.
  std::mutex claim_mutex_;
  ByteBudget budget_;                      // under claim_mutex_
  std::atomic<std::size_t> cursor_{0};     // items claimed, written under claim_mutex_
  std::atomic<bool> large_claims_{false};  // the last claim took one large item
  std::atomic<std::uint64_t> released_bytes_{0};
  std::atomic<std::size_t> released_items_{0};

  // The workers.
  WakeSignal work_signal_;  // workers without items sleep on it
  std::atomic<unsigned> sleeping_{0};
  std::atomic<unsigned> idle_{0};  // workers started and holding no items
};

}  // namespace ordered_work_detail

// Calls decide(i) for every item i the feed lists, on up to
// `limits.workers` threads, and consume(i, result of decide(i)) on the
// calling thread for i = 0, 1, 2, ... in that order. feed() lists more
// items, on the calling thread, and says how many there are and whether
// that is all; an item once listed stays where it is, since workers read
// it while the feed lists more. cost(i) tells how many bytes decide(i)
// holds while it runs, asked once per item in order, as items enter the
// budget; cost and decide run on several threads at once.
// With one worker, or one item, no thread is started: decide and consume
// alternate here. None of them may throw: the workers could not be stopped
// and joined then. `start` starts a thread (StartThread).
template <typename Feed, typename Cost, typename Decide, typename Consume, typename Start = StartThread>
void run_in_order_fed(Feed&& feed, const WorkLimits& limits, Cost&& cost, Decide&& decide, Consume&& consume,
                      Start&& start = {}) {
  Fed fed{0, false};
  if (limits.workers > 1) {
    // A list of one item (one file named) needs none of the workers' books
    // either, whose result slots would cost the start of every such run.
    fed = feed();
    if (!fed.all || fed.count > 1) {
      ordered_work_detail::OrderedRun<std::remove_reference_t<Feed>, std::remove_reference_t<Cost>,
                                      std::remove_reference_t<Decide>, std::remove_reference_t<Consume>,
                                      std::remove_reference_t<Start>>(feed, limits, cost, decide, consume, start)
          .run();
      return;
    }
  }
  for (std::size_t i = 0;; ++i) {
    while (i >= fed.count && !fed.all) fed = feed();
    if (i >= fed.count) return;
    consume(i, decide(i));
  }
}

// The same over `count` items known at the start.
template <typename Cost, typename Decide, typename Consume>
void run_in_order(std::size_t count, const WorkLimits& limits, Cost&& cost, Decide&& decide, Consume&& consume) {
  run_in_order_fed([count] { return Fed{count, true}; }, limits, cost, decide, consume);
}

}  // namespace firmname
