#include "recognition/script.h"

#include <array>
#include <cstdint>

#include "base/block_mask.h"
#include "recognition/suffix_name.h"

namespace firmname {

namespace {

constexpr std::string_view kKeyword = "begin;";

// The offset just after the ";" comment lines that open the content. A line
// ends at its first CR or LF, and the next line starts after the run of CR
// and LF bytes that follows; so the lines after the first start exactly
// where a byte that is no line end follows one that is. The comment lines
// end at the first such start that holds no ";" (or at the content's end).
// One pass over blocks of 64 bytes, however short or long the lines are.
std::size_t skip_comment_lines(Content content) {
  if (content.empty() || content[0] != ';') return 0;
  block_mask::Mask line_end_before = 0;  // lane 0: the byte before the block
  std::array<std::uint8_t, block_mask::kBlockSize> scratch;
  for (std::size_t at = 0; at < content.size(); at += block_mask::kBlockSize) {
    // 0 is no line end and no ";".
    const auto block = block_mask::load(block_mask::padded_copy(content, at, scratch, 0));
    const block_mask::Mask line_ends =
        block_mask::mask_of(block_mask::equal(block, '\r') | block_mask::equal(block, '\n'));
    const block_mask::Mask uncommented_line_starts = (line_ends << 1 | line_end_before) & ~line_ends &
                                                     ~block_mask::mask_of(block_mask::equal(block, ';')) &
                                                     block_mask::lanes_below(content.size() - at);
    if (uncommented_line_starts != 0) return at + block_mask::lowest_lane(uncommented_line_starts);
    line_end_before = line_ends >> (block_mask::kBlockSize - 1);
  }
  return content.size();
}

}  // namespace

bool detect_script(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (content.empty()) return false;
  const std::size_t keyword = skip_comment_lines(content);
  // At least one byte must follow the keyword.
  if (!bytes_at(content, keyword, kKeyword) || content.size() - keyword <= kKeyword.size()) return false;
  finding.kind = FileKind::script;
  name_with_suffix(out, source_path, ".txt", finding);
  return true;
}

bool script_decided_by(Content head) {
  // The first line start without ";" depends only on that byte and the one
  // before it, so one found in the head is where a longer content's comment
  // lines end too; none found, they may go on past the head.
  const std::size_t keyword = skip_comment_lines(head);
  return keyword < head.size() && head.size() - keyword > kKeyword.size();
}

}  // namespace firmname
