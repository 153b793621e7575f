#include "recognition/script.h"

#include <cstring>

#include "recognition/suffix_name.h"

namespace firmname {

namespace {

bool is_line_end(std::uint8_t byte) { return byte == '\r' || byte == '\n'; }

// The offset just after the ";" comment lines that open the content.
std::size_t skip_comment_lines(Content content) {
  std::size_t i = 0;
  while (i < content.size() && content[i] == ';') {
    const auto* start = content.data() + i;
    const auto* cr = static_cast<const std::uint8_t*>(std::memchr(start, '\r', content.size() - i));
    const std::size_t before_cr = cr != nullptr ? static_cast<std::size_t>(cr - start) : content.size() - i;
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(start, '\n', before_cr));
    i += lf != nullptr ? static_cast<std::size_t>(lf - start) : before_cr;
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
