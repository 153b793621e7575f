// The progress line's text, alike on every platform.
#include "platform/progress.h"

#include "platform/terminal.h"

namespace firmname::platform {

namespace {

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// C0 controls and DEL, and C1 controls (U+0080 to U+009F, C2 80 to C2 9F in
// UTF-8), each as one "?".
std::string without_controls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      shown += '?';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               is_continuation_byte(static_cast<unsigned char>(text[i + 1]))) {
      shown += '?';
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

// The byte where the last `count` code points of `text` begin.
std::size_t start_of_last(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (start > 0 && count > 0) {
    --start;
    if (!is_continuation_byte(static_cast<unsigned char>(text[start]))) --count;
  }
  return start;
}

// The columns of the line on the terminal now; only the thread that
// reports draws it.
std::size_t shown_columns = 0;

// A carriage return and the line, padded with spaces over what the line
// before left, which every terminal and console understands.
void draw(const std::string& line) {
  const std::size_t columns = progress_columns(line);
  std::string text = "\r" + line;
  if (shown_columns > columns) text.append(shown_columns - columns, ' ');
  shown_columns = columns;
  write_stderr_terminal(text);
}

}  // namespace

void show_progress(std::string_view head, std::string_view tail) {
  // One column short of the width, so that the cursor never wraps.
  const std::size_t width = stderr_terminal_columns();
  draw(fit_progress_line(head, tail, width > 1 ? width - 1 : 1));
}

void clear_progress() {
  if (shown_columns == 0) return;
  draw("");
  write_stderr_terminal("\r");
}

std::size_t progress_columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char byte : text) columns += is_continuation_byte(static_cast<unsigned char>(byte)) ? 0 : 1;
  return columns;
}

std::string fit_progress_line(std::string_view head, std::string_view tail, std::size_t columns) {
  std::string line = without_controls(head);
  const std::size_t head_columns = progress_columns(line);
  if (head_columns >= columns) {
    line.resize(start_of_last(line, head_columns - columns));  // its first `columns` code points
    return line;
  }
  const std::string shown_tail = without_controls(tail);
  const std::size_t room = columns - head_columns;
  if (progress_columns(shown_tail) <= room) return line + shown_tail;
  static constexpr std::string_view kCut = "...";
  if (room <= kCut.size()) return line;
  return line + std::string(kCut) + shown_tail.substr(start_of_last(shown_tail, room - kCut.size()));
}

}  // namespace firmname::platform
