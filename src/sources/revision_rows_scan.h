// What reads a row's bytes for its events and the mark's bytes: code over
// V (revision_rows.h holds the state), for the region of the scan's
// instance file, revision_examine.cpp.
#pragma once

#include "base/simd/code_over_v.h"

#include "sources/revision_rows.h"

namespace firmname::revision {

// The masks of the row whose bytes, and the next row's, start at `bytes`.
// A spare block start needs the pattern's six bytes, which may run into the
// next row.
template <typename V>
void fill_row_masks(RowMasks& masks, const std::uint8_t* bytes) {
  const typename V::Block block = V::load(bytes);
  const Mask zeros = V::mask_of(V::equal(block, 0));
  masks.zeros = zeros;
  masks.events = zeros;
  masks.spares = 0;
  // FF FF 00 FF FF FF from the FF and 0 bytes; the pattern runs into the
  // next row only from the row's last five lanes.
  const Mask ffs = V::mask_of(V::equal(block, 0xFF));
  if (ffs == 0) return;
  Mask next_ffs = 0;
  Mask next_zeros = 0;
  if (ffs >> (kBlockSize - kSpareBlockStart.size() + 1) != 0) {
    const typename V::Block next = V::load(bytes + kBlockSize);
    next_ffs = V::mask_of(V::equal(next, 0xFF));
    next_zeros = V::mask_of(V::equal(next, 0));
  }
  Mask spares = ffs;
  for (std::size_t k = 1; k < kSpareBlockStart.size(); ++k) {
    spares &= kSpareBlockStart[k] == '\0' ? simd::ahead(zeros, next_zeros, k) : simd::ahead(ffs, next_ffs, k);
  }
  masks.spares = spares;
  masks.events = zeros | spares;
}

template <typename V>
inline const RowMasks& RowEvents::of(std::size_t row) {
  const RowMasks& masks = ring_[row % ring_.size()];
  return masks.row == row ? masks : compute<V>(row);
}

template <typename V>
inline std::size_t RowEvents::next_event(std::size_t from, std::size_t limit) {
  std::size_t row = row_of(from);
  Mask passed = simd::lanes_below(from - row_start(row));
  for (std::size_t start = row_start(row); start < limit; start += kBlockSize, ++row, passed = 0) {
    const Mask events = of<V>(row).events & ~passed;
    if (events != 0) return std::min(limit, start + simd::lowest_lane(events));
  }
  return limit;
}

template <typename V>
inline std::size_t RowEvents::last_spare_before_zero(std::size_t from, std::size_t to) {
  std::size_t last = from;
  Mask spares_before = 0;
  for (std::size_t row = row_of(from); row_start(row) <= to; ++row) {
    const RowMasks& masks = of<V>(row);
    const Mask range = lanes_between(row_start(row), from, to);
    const Mask spare_zeros = simd::ahead(spares_before, masks.spares, kBlockSize - 2);
    spares_before = masks.spares;
    const Mask zeros = masks.zeros & ~spare_zeros & range;
    const Mask before_zero = zeros == 0 ? range : simd::lanes_below(simd::lowest_lane(zeros)) & range;
    const Mask spares = masks.spares & before_zero;
    if (spares != 0) last = row_start(row) + (kBlockSize - 1 - static_cast<std::size_t>(std::countl_zero(spares)));
    if (zeros != 0) break;
  }
  return last;
}

template <typename V>
inline const RowMasks& RowEvents::compute(std::size_t row) {
  RowMasks& masks = ring_[row % ring_.size()];
  masks.row = row;
  const std::size_t at = row_start(row);
  if (at >= content_.size()) {
    masks.zeros = masks.spares = masks.events = 0;
  } else if (content_.size() - at >= 2 * kBlockSize) {
    fill_row_masks<V>(masks, content_.data() + at);
  } else {
    std::array<std::uint8_t, 2 * kBlockSize> scratch;
    fill_row_masks<V>(masks, simd::padded_copy(content_, at, scratch, kPastTheEnd));
  }
  return masks;
}

// The events of the rows from one on, as far as the strings of a group
// from one of its positions reach without a spare block: a first string
// stops within 256 bytes, and the second after it holds at most 128 with
// its terminator, so into the seventh row. Rows are fetched from the ring
// as they are first asked for.
template <typename V>
class EventWindow {
 public:
  EventWindow(RowEvents& rows, std::size_t row) : rows_(rows), row_(row), at_(row_start(row)) {}

  // The first event from `from` on before `limit` (at most 7 rows from the
  // first row's start), or `limit`.
  std::size_t next(std::size_t from, std::size_t limit) {
    std::size_t r = (from - at_) / kBlockSize;
    Mask events = of(r) & ~simd::lanes_below((from - at_) % kBlockSize);
    while (events == 0) {
      if (at_ + ++r * kBlockSize >= limit) return limit;
      events = of(r);
    }
    return std::min(limit, at_ + r * kBlockSize + simd::lowest_lane(events));
  }

  // The same past the window.
  std::size_t next_far(std::size_t from, std::size_t limit) { return rows_.next_event<V>(from, limit); }

 private:
  Mask of(std::size_t r) {
    FIRMNAME_CHECK(r < events_.size());
    for (; fetched_ <= r; ++fetched_) events_[fetched_] = rows_.of<V>(row_ + fetched_).events;
    return events_[r];
  }

  RowEvents& rows_;
  std::size_t row_;
  std::size_t at_;
  std::array<Mask, 7> events_{};
  std::size_t fetched_ = 0;
};

// The lanes of `block` that hold byte k of the mark: the " " as it is, the
// letters in either case.
template <typename V>
typename V::Lanes mark_byte_lanes(const typename V::Block& block, std::size_t k) {
  const auto byte = static_cast<std::uint8_t>(kProgramMark[k]);
  return k == 0 ? V::equal(block, byte) : V::equal_letter(block, byte);
}

template <typename V>
inline bool MarkRows::all_within_reach(std::size_t row) {
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    if (next_row_with<V>(k, row) > row + kRowsReached) return false;
  }
  return true;
}

template <typename V>
inline Mask MarkRows::marked_through_spares(std::size_t row, Mask candidates) {
  if (candidates == 0) return 0;
  // The lanes that run into the row after need the rows from the next
  // one on; taking this row's too makes the test wider, never wrong.
  std::array<Mask, 4> here{};
  std::array<Mask, 4> next{};
  for (std::size_t j = 0; j <= kRowsReached; ++j) {
    const std::array<Mask, 4>& marks = of<V>(row + j);
    for (std::size_t k = 0; k < kProgramMark.size(); ++k) (j < kRowsReached ? here : next)[k] |= marks[k];
  }
  for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
    candidates &= simd::ahead(here[k], here[k] | next[k], kProgramMarkAt + k);
  }
  return candidates;
}

template <typename V>
inline std::size_t MarkRows::next_row_with(std::size_t k, std::size_t row) {
  if (found_[k] >= row && found_[k] < searched_[k]) return found_[k];
  if (searched_[k] > row + kRowsReached) return searched_[k];  // none from `row` up to it
  return search_from<V>(k, row);
}

template <typename V>
inline std::size_t MarkRows::search_from(std::size_t k, std::size_t row) {
  std::size_t& found = found_[k];
  std::size_t& searched = searched_[k];
  std::array<std::uint8_t, kBlockSize> scratch;
  const std::size_t limit = row + kRowsReached + 1 + kRowsAhead;
  std::size_t at = std::max(row, searched);
  for (; at < limit && row_start(at) < content_.size(); ++at) {
    const typename V::Block block = V::load(simd::padded_copy(content_, row_start(at), scratch, kPastTheEnd));
    if (V::any(mark_byte_lanes<V>(block, k))) {
      found = at;
      searched = at + 1;
      return found;
    }
  }
  searched = std::max(searched, at);
  found = searched;
  return searched;
}

template <typename V>
inline const std::array<Mask, 4>& MarkRows::of(std::size_t row) {
  RowMarks& marks = ring_[row % ring_.size()];
  if (marks.row == row) return marks.marks;
  marks = RowMarks{row};
  const std::size_t at = row_start(row);
  if (at < content_.size()) {
    std::array<std::uint8_t, kBlockSize> scratch;
    const typename V::Block here = V::load(simd::padded_copy(content_, at, scratch, kPastTheEnd));
    for (std::size_t k = 0; k < kProgramMark.size(); ++k) marks.marks[k] = V::mask_of(mark_byte_lanes<V>(here, k));
  }
  return marks.marks;
}

}  // namespace firmname::revision
