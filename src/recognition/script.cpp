#include "recognition/script.h"

#include "recognition/suffix_name.h"

namespace firmname {

namespace {

bool is_line_end(std::uint8_t byte) { return byte == '\r' || byte == '\n'; }

// The offset just after the ";" comment lines that open the content. Each
// line is stepped through once, up to its first CR or LF.
std::size_t skip_comment_lines(Content content) {
  std::size_t i = 0;
  while (i < content.size() && content[i] == ';') {
    while (i < content.size() && !is_line_end(content[i])) ++i;
    while (i < content.size() && is_line_end(content[i])) ++i;
  }
  return i;
}

}  // namespace

bool detect_script(Content content, NativeView source_path, NameBuffer& out) {
  if (content.empty()) return false;
  const std::size_t keyword = skip_comment_lines(content);
  // At least one byte must follow the keyword.
  if (!bytes_at(content, keyword, "begin;") || content.size() - keyword <= 6) return false;
  name_with_suffix(out, source_path, ".txt");
  return true;
}

}  // namespace firmname
