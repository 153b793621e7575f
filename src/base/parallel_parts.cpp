/*
 * Spreads a task's numbered parts over the calling thread and borrowed helper threads, which all
 * draw the next number from one shared atomic counter until it reaches the count.
 */
#include "base/parallel_parts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "base/processor_budget.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace firmname {

namespace {

// Helpers that one task may have at most.
constexpr std::size_t kHelperSlots = 15;

}  // namespace

void run_parts(std::size_t count, std::size_t most_helpers, PartTask task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t part = next.fetch_add(1); part < count; part = next.fetch_add(1)) task.run(task.context, part);
  };
  // The caller works too, so 3 parts borrow at most 2 processors and a single part none.
  const std::size_t borrowed =
      count > 1 ? processor_budget::borrow(std::min({most_helpers, kHelperSlots, count - 1})) : 0;
  const platform::ContentWatch watch = platform::current_content_watch();
  std::array<std::thread, kHelperSlots> helpers;
  std::size_t started = 0;
  try {
    const platform::EndingSignalsWait the_helpers_never_take_them;
    for (; started < borrowed; ++started) {
      helpers[started] = std::thread([&] {
        platform::share_content_watch(watch);
        work();
        platform::share_content_watch(nullptr);
      });
    }
  } catch (...) {
    // Fewer helpers: the parts are done all the same.
  }
  work();
  // The helpers use this frame's counter and task by reference, so they must end before it does.
  for (std::size_t k = 0; k < started; ++k) helpers[k].join();
  // All that was borrowed, even where fewer threads started.
  processor_budget::give_back(borrowed);
}

}  // namespace firmname
