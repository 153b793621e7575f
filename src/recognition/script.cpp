#include "recognition/script.h"

#include <cstdint>

#include "recognition/suffix_name.h"

namespace firmname {

namespace {

// Positions tested at once: the test of a whole block is branch-free, so
// the compiler can run it on many bytes in parallel.
constexpr std::size_t kBlock = 64;

// The offset just after the ";" comment lines that open the content. A line
// ends at its first CR or LF, and the next line starts after the run of CR
// and LF bytes that follows; so the lines after the first start exactly
// where a byte that is no line end follows one that is. The comment lines
// end at the first such start that holds no ";" (or at the content's end).
// One pass, however short or long the lines are.
std::size_t skip_comment_lines(Content content) {
  if (content.empty() || content[0] != ';') return 0;
  const std::uint8_t* const bytes = content.data();
  const auto is_line_end = [](std::uint8_t byte) -> std::uint8_t { return byte == '\r' || byte == '\n'; };
  const auto ends_comments = [&](std::size_t k) -> std::uint8_t {
    const std::uint8_t byte = bytes[k];
    return is_line_end(bytes[k - 1]) & static_cast<std::uint8_t>(!is_line_end(byte)) &
           static_cast<std::uint8_t>(byte != ';');
  };
  std::size_t k = 1;
  for (; content.size() - k >= kBlock; k += kBlock) {
    std::uint8_t any = 0;
    for (std::size_t j = 0; j < kBlock; ++j) any |= ends_comments(k + j);
    if (any != 0) break;
  }
  for (; k < content.size(); ++k) {
    if (ends_comments(k) != 0) return k;
  }
  return content.size();
}

}  // namespace

bool detect_script(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (content.empty()) return false;
  const std::size_t keyword = skip_comment_lines(content);
  // At least one byte must follow the keyword.
  if (!bytes_at(content, keyword, "begin;") || content.size() - keyword <= 6) return false;
  finding.kind = FileKind::script;
  name_with_suffix(out, source_path, ".txt", finding);
  return true;
}

}  // namespace firmname
