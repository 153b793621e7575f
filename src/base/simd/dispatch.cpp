#include "base/simd/dispatch.h"

#include <atomic>

#include "base/check.h"

namespace firmname::simd {

namespace {

Set best_the_processor_has() {
  if (processor_has(Set::avx2)) return Set::avx2;
  if (processor_has(Set::sse2)) return Set::sse2;
  return Set::scalar;
}

// Found out once; a relaxed load per scan after that.
std::atomic<Set>& chosen_set() {
  static std::atomic<Set> set{best_the_processor_has()};
  return set;
}

}  // namespace

std::string_view name_of(Set set) {
  switch (set) {
    case Set::avx2:
      return "avx2";
    case Set::sse2:
      return "sse2";
    case Set::scalar:
      break;
  }
  return "scalar";
}

bool processor_has(Set set) {
  // It may be asked from a constructor that runs before the one that fills
  // in what __builtin_cpu_supports reads.
  __builtin_cpu_init();
  switch (set) {
    case Set::avx2: {
      static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                              __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
      return has;
    }
    case Set::sse2: {
      static const bool has = __builtin_cpu_supports("sse2");
      return has;
    }
    case Set::scalar:
      break;
  }
  return true;
}

Set chosen() { return chosen_set().load(std::memory_order_relaxed); }

void choose(Set set) {
  FIRMNAME_CHECK(processor_has(set));
  chosen_set().store(set, std::memory_order_relaxed);
}

}  // namespace firmname::simd
