#include "driver/progress_report.h"

#include <cstdio>

#include "platform/progress.h"

namespace firmname {

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{100};

}  // namespace

void draw_progress(ProgressReport& progress, platform::NativeView waiting_for) {
  if (!progress.shown) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < progress.next_draw) return;
  // Counted from this draw and not from the time it was due, so a long gap is followed by one
  // redraw, not a burst.
  progress.next_draw = now + kRedrawEvery;
  char head[80];
  std::snprintf(head, sizeof head, "%zu/%zu files, %.1f MiB ", progress.done, progress.files,
                static_cast<double>(progress.bytes_done) / (1 << 20));
  try {
    platform::show_progress(head, platform::native_to_utf8(waiting_for));
  } catch (...) {
    // Without memory for the line, the run goes on without it.
  }
}

void file_done(ProgressReport& progress, std::uint64_t bytes, platform::NativeView waiting_for) {
  ++progress.done;
  progress.bytes_done += bytes;
  draw_progress(progress, waiting_for);
}

void make_room_for_a_line(ProgressReport& progress) {
  if (!progress.shown) return;
  platform::clear_progress();
  progress.next_draw = {};
}

void end_progress(ProgressReport& progress) {
  if (progress.shown) platform::clear_progress();
}

}  // namespace firmname
