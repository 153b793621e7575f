// One task in parts run at once, on the calling thread and on processors
// that the budget has idle.
#pragma once

#include <cstddef>

namespace firmname {

// A part of a task: called with the part's number; must not throw.
struct PartTask {
  void* context = nullptr;
  void (*run)(void* context, std::size_t part) noexcept = nullptr;

  template <typename Run>
  static PartTask of(Run& run) {
    return {&run, [](void* context, std::size_t part) noexcept { (*static_cast<Run*>(context))(part); }};
  }
};

// Runs parts 0 to count - 1 of `task`, each once, handed out in that order,
// on the calling thread and on up to `most_helpers` threads more, as many
// as the processor budget lends; returns once all are done. The helpers
// read content the calling thread loaded under its watch
// (platform::share_content_watch).
void run_parts(std::size_t count, std::size_t most_helpers, PartTask task);

}  // namespace firmname
