#include "sources/revision_rows.h"

#include <bit>

namespace firmname::revision {

namespace {

// The lanes of `block` that hold byte k of the mark: the " " as it is, the
// letters in either case.
block_mask::Lanes mark_byte_lanes(const block_mask::Block& block, std::size_t k) {
  const auto byte = static_cast<std::uint8_t>(kProgramMark[k]);
  return k == 0 ? block_mask::equal(block, byte) : block_mask::equal_letter(block, byte);
}

}  // namespace

// The 0 byte of a spare block's first bytes is not one a first string
// stops at: no candidate starts between the block's start and it.
std::size_t RowEvents::last_spare_before_zero(std::size_t from, std::size_t to) {
  std::size_t last = from;
  Mask spares_before = 0;
  for (std::size_t row = row_of(from); row_start(row) <= to; ++row) {
    const RowMasks& masks = of(row);
    const Mask range = lanes_between(row_start(row), from, to);
    const Mask spare_zeros = block_mask::ahead(spares_before, masks.spares, kBlockSize - 2);
    spares_before = masks.spares;
    const Mask zeros = masks.zeros & ~spare_zeros & range;
    const Mask before_zero = zeros == 0 ? range : block_mask::lanes_below(block_mask::lowest_lane(zeros)) & range;
    const Mask spares = masks.spares & before_zero;
    if (spares != 0) last = row_start(row) + (kBlockSize - 1 - static_cast<std::size_t>(std::countl_zero(spares)));
    if (zeros != 0) break;
  }
  return last;
}

// Only rows that a candidate through spare blocks reaches need these.
const std::array<Mask, 4>& MarkRows::of(std::size_t row) {
  RowMarks& marks = ring_[row % ring_.size()];
  if (marks.row == row) return marks.marks;
  marks = RowMarks{row};
  const std::size_t at = row_start(row);
  if (at < content_.size()) {
    std::array<std::uint8_t, kBlockSize> scratch;
    const block_mask::Block here = block_mask::load(block_mask::padded_copy(content_, at, scratch, kPastTheEnd));
    for (std::size_t k = 0; k < kProgramMark.size(); ++k)
      marks.marks[k] = block_mask::mask_of(mark_byte_lanes(here, k));
  }
  return marks.marks;
}

std::size_t MarkRows::search_from(std::size_t k, std::size_t row) {
  std::size_t& found = found_[k];
  std::size_t& searched = searched_[k];
  std::array<std::uint8_t, kBlockSize> scratch;
  const std::size_t limit = row + kRowsReached + 1 + kRowsAhead;
  std::size_t at = std::max(row, searched);
  for (; at < limit && row_start(at) < content_.size(); ++at) {
    const block_mask::Block block =
        block_mask::load(block_mask::padded_copy(content_, row_start(at), scratch, kPastTheEnd));
    if (block_mask::any(mark_byte_lanes(block, k))) {
      found = at;
      searched = at + 1;
      return found;
    }
  }
  searched = std::max(searched, at);
  found = searched;
  return searched;
}

// The row's candidates whose bytes 11 to 14 can be the mark are those with
// each byte of the mark at that lane of one of the rows they reach.
Mask MarkRows::marked_through_spares(std::size_t row, Mask candidates) {
  if (candidates == 0) return 0;
  // The lanes that run into the row after need the rows from the next one
  // on; taking this row's too makes the test wider, never wrong.
  std::array<Mask, 4> here{};
  std::array<Mask, 4> next{};
  for (std::size_t j = 0; j <= kRowsReached; ++j) {
    const std::array<Mask, 4>& marks = of(row + j);
    for (std::size_t k = 0; k < kProgramMark.size(); ++k) (j < kRowsReached ? here : next)[k] |= marks[k];
  }
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    candidates &= block_mask::ahead(here[k], here[k] | next[k], kProgramMarkAt + k);
  }
  return candidates;
}

}  // namespace firmname::revision
