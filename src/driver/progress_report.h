// The progress line of a run over many files: files done of all, the bytes
// they held, and the file the run waits for. Redrawn at most ten times a
// second, so that a run of small files spends its time on them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace firmname {

struct ProgressReport {
  bool shown = false;  // false: every call below does nothing
  std::size_t files = 0;
  std::size_t done = 0;
  std::uint64_t bytes_done = 0;
  std::chrono::steady_clock::time_point next_draw{};
};

// Redraws the line, if it is time to, with `waiting_for` as the current file.
void draw_progress(ProgressReport& progress, platform::NativeView waiting_for);

// Counts one more file of `bytes` done; `waiting_for` is the one after it.
void file_done(ProgressReport& progress, std::uint64_t bytes, platform::NativeView waiting_for);

// Removes the line so that another can be written to the terminal, and
// draws it again below that at the next file.
void make_room_for_a_line(ProgressReport& progress);

// Removes the line at the end of the run.
void end_progress(ProgressReport& progress);

}  // namespace firmname
