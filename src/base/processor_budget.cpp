/*
 * Keeps one atomic count of idle processors, lowered by each hold and each loan and raised again
 * when they end.
 */
#include "base/processor_budget.h"

#include <algorithm>
#include <atomic>

namespace firmname::processor_budget {

namespace {

// Below 0 while more threads decide files than there are processors.
std::atomic<std::ptrdiff_t> g_idle{0};

}  // namespace

void set_total(std::size_t processors) { g_idle.store(static_cast<std::ptrdiff_t>(processors)); }

Hold::Hold() { g_idle.fetch_sub(1); }
Hold::~Hold() { g_idle.fetch_add(1); }

std::size_t borrow(std::size_t wanted) {
  // A failed exchange reloads `idle`, so the clamp is redone: 3 idle and 5 wanted gives 3, while
  // -1 idle gives 0 and leaves the count alone.
  std::ptrdiff_t idle = g_idle.load();
  std::ptrdiff_t taken = 0;
  do {
    taken = std::clamp<std::ptrdiff_t>(idle, 0, static_cast<std::ptrdiff_t>(wanted));
  } while (taken != 0 && !g_idle.compare_exchange_weak(idle, idle - taken));
  return static_cast<std::size_t>(taken);
}

void give_back(std::size_t count) { g_idle.fetch_add(static_cast<std::ptrdiff_t>(count)); }

}  // namespace firmname::processor_budget
