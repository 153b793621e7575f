// One line of progress on stderr, redrawn in place, for a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace firmname::platform {

// True when stderr goes to a terminal (on Windows: a console).
bool stderr_is_terminal();

// Draws `head` and as much of the end of `tail` as the terminal's width
// leaves room for, in place of the line drawn before. UTF-8 text.
void show_progress(std::string_view head, std::string_view tail);

// Removes the line drawn last; the cursor stays at the start of the line.
void clear_progress();

// The text show_progress draws in `columns` columns: control characters
// (which could move the cursor or recolour the terminal) shown as "?", and a
// tail that does not fit cut at its front, after "...". Counted in code
// points, which stands for columns closely enough for a line redrawn often.
std::string fit_progress_line(std::string_view head, std::string_view tail, std::size_t columns);

// The columns `text` takes, in the same count.
std::size_t progress_columns(std::string_view text);

}  // namespace firmname::platform
