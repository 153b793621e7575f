// The revision scan's loop over rows, compiled once per instruction set
// (base/simd/instance.h).
#include <array>

#include "base/block_scan.h"
#include "base/simd/instance.h"
#include "sources/revision_search.h"

namespace firmname::revision {

// With every step inlined: most of the scan's time is spent here. Most
// rows of most contents hold no candidate, in long stretches.
template <typename V>
[[gnu::flatten]] bool examine_rows(RevisionSearch& search, std::size_t end) {
  const Content content = search.content;
  Scan& scan = *search.scan;
  const std::size_t stop = std::min(end, content.size());
  // Rows whose bytes lie in the content, read where they are, then the
  // rest, padded.
  const std::size_t in_content = content.size() >= kRowReach ? std::min(stop, content.size() - kRowReach + 1) : 0;
  std::size_t row = search.next_row;
  std::size_t at = row_start(row);
  while (at < in_content) {
    FIRMNAME_CHECK(content.size() - at >= kRowReach);
    const std::uint8_t* const bytes = content.data() + at;
    const Mask candidates = V::mask_of(block_scan::digit_after_at<V>(bytes, 'R'));
    if (candidates == 0) {
      // From the next row: this one holds none.
      const std::size_t next =
          block_scan::next_block_with_digit_after<V>(content.data(), at + kBlockSize, in_content, 'R');
      row += (next - at) / kBlockSize;
      at = next;
      continue;
    }
    if (examine_candidates<V>(scan, row, bytes, candidates)) return true;
    at += kBlockSize;
    ++row;
  }
  std::array<std::uint8_t, kRowReach> scratch;
  for (; at < stop; at += kBlockSize, ++row) {
    const std::uint8_t* const bytes = simd::padded_copy(content, at, scratch, kPastTheEnd);
    const Mask candidates = V::mask_of(block_scan::digit_after_at<V>(bytes, 'R'));
    if (candidates != 0 && examine_candidates<V>(scan, row, bytes, candidates)) return true;
  }
  search.next_row = row;
  return false;
}

template bool examine_rows<simd::Instance>(RevisionSearch&, std::size_t);

}  // namespace firmname::revision
