// The skip past a script's comment lines, compiled once per instruction
// set (base/simd/instance.h).
#include "recognition/script_scan.h"

#include <array>
#include <cstdint>

#include "base/simd/instance.h"

namespace firmname {

// The offset just after the ";" comment lines that open the content. A line
// ends at its first CR or LF, and the next line starts after the run of CR
// and LF bytes that follows; so the lines after the first start exactly
// where a byte that is no line end follows one that is. The comment lines
// end at the first such start that holds no ";" (or at the content's end).
// One pass over blocks of 64 bytes, however short or long the lines are.
template <typename V>
std::size_t skip_comment_lines(Content content) {
  if (content.empty() || content[0] != ';') return 0;
  simd::Mask line_end_before = 0;  // lane 0: the byte before the block
  std::array<std::uint8_t, simd::kBlockSize> scratch;
  for (std::size_t at = 0; at < content.size(); at += simd::kBlockSize) {
    // 0 is no line end and no ";".
    const typename V::Block block = V::load(simd::padded_copy(content, at, scratch, 0));
    const simd::Mask line_ends = V::mask_of(V::equal(block, '\r') | V::equal(block, '\n'));
    const simd::Mask uncommented_line_starts = (line_ends << 1 | line_end_before) & ~line_ends &
                                               ~V::mask_of(V::equal(block, ';')) &
                                               simd::lanes_below(content.size() - at);
    if (uncommented_line_starts != 0) return at + simd::lowest_lane(uncommented_line_starts);
    line_end_before = line_ends >> (simd::kBlockSize - 1);
  }
  return content.size();
}

template std::size_t skip_comment_lines<simd::Instance>(Content);

}  // namespace firmname

#include "base/simd/instance_end.h"
