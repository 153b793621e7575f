// Rows and events of the revision scan: positions from the scan start in
// rows of 64, and for each row where its 0 bytes and spare block starts
// (its events) lie and where the bytes of the mark " prg" do, each found
// once and kept in a ring while later candidates still reach the row.
//
// Like every header of the scan's row loop, this one is compiled into each
// instruction set's instance (base/simd/instance.h): what reads bytes is a
// template over the kit's vector type V, the rest is always inlined.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "base/content.h"
#include "base/simd/mask.h"
#include "sources/revision.h"

namespace firmname::revision {

using simd::kBlockSize;
using simd::Mask;

// A candidate's strings are collected from the window of bytes that
// starts at its "R".
inline constexpr std::size_t kWindowSize = 512;

// Spare blocks: 64 bytes that start FF FF 00 FF FF FF, left out of what a
// candidate collects.
inline constexpr std::string_view kSpareBlockStart("\xFF\xFF\x00\xFF\xFF\xFF", 6);
inline constexpr std::size_t kSpareBlockSize = 64;

// The mark, collected bytes 11 to 14 of a qualifying pair (" ", then
// ASCII letters in either case).
inline constexpr std::string_view kProgramMark = " prg";
inline constexpr std::size_t kProgramMarkAt = 11;
inline constexpr std::size_t kMarkWindow = kProgramMarkAt + kProgramMark.size();

// Fills the blocks read past the content's end: neither 0 nor FF, nor
// anything a candidate's first bytes are compared with.
inline constexpr std::uint8_t kPastTheEnd = 0x01;

// Which row of positions from the scan start holds `position`, and where
// that row starts.
[[gnu::always_inline]] inline std::size_t row_of(std::size_t position) {
  FIRMNAME_CHECK(position >= kRevisionScanStart);
  return (position - kRevisionScanStart) / kBlockSize;
}
[[gnu::always_inline]] inline std::size_t row_start(std::size_t row) { return kRevisionScanStart + row * kBlockSize; }

// Lanes of the row from `at` for the positions `from` to `to`, both
// included and clamped to the row; none if to < from.
[[gnu::always_inline]] inline Mask lanes_between(std::size_t at, std::size_t from, std::size_t to) {
  if (to < at || to < from || from >= at + kBlockSize) return 0;
  const std::size_t low = from > at ? from - at : 0;
  const std::size_t high = std::min(to - at, kBlockSize - 1);
  return simd::lanes_from_to(low, high);
}

// Where the 0 bytes and the spare blocks lie in one row.
struct RowMasks {
  std::size_t row = ~std::size_t{0};  // none yet
  Mask zeros = 0;
  Mask spares = 0;  // where a spare block starts
  Mask events = 0;  // zeros | spares
};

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

// The masks of the rows that the strings of a row's candidates reach (at
// most 512 bytes on, past the row's own), each computed once.
class RowEvents {
 public:
  explicit RowEvents(Content content) : content_(content) {}

  template <typename V>
  const RowMasks& of(std::size_t row) {
    const RowMasks& masks = ring_[row % ring_.size()];
    return masks.row == row ? masks : compute<V>(row);
  }

  // The first position from `from` on, before `limit`, that holds a 0 byte
  // or starts a spare block (a 0 byte there tells which); `limit` if there
  // is none. A 0 byte inside a spare block is found only if `from` lies
  // past the block's start.
  template <typename V>
  std::size_t next_event(std::size_t from, std::size_t limit) {
    std::size_t row = row_of(from);
    Mask passed = simd::lanes_below(from - row_start(row));
    for (std::size_t start = row_start(row); start < limit; start += kBlockSize, ++row, passed = 0) {
      const Mask events = of<V>(row).events & ~passed;
      if (events != 0) return std::min(limit, start + simd::lowest_lane(events));
    }
    return limit;
  }

  // The last spare block start from `from` to `to` with no 0 byte before
  // it that a candidate's first string can stop at; `from` if there is
  // none. The 0 byte of a spare block's first bytes is not one: no
  // candidate starts between the block's start and it.
  template <typename V>
  std::size_t last_spare_before_zero(std::size_t from, std::size_t to) {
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

 private:
  template <typename V>
  const RowMasks& compute(std::size_t row) {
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

  Content content_;
  // Enough for the rows a candidate's strings reach from its own, and the
  // next row a spare block start may run into.
  std::array<RowMasks, 32> ring_{};
  static_assert(32 > kWindowSize / kBlockSize + 2);
};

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

// Collected byte k of a candidate at p lies in the lane of p + k, in one of
// the 8 rows from p's: p + k + 64 times the spare blocks skipped before it,
// at most 7 within the window.
inline constexpr std::size_t kRowsReached = (kWindowSize - kMarkWindow) / kSpareBlockSize + 1;

// The lanes of `block` that hold byte k of the mark: the " " as it is, the
// letters in either case.
template <typename V>
typename V::Lanes mark_byte_lanes(const typename V::Block& block, std::size_t k) {
  const auto byte = static_cast<std::uint8_t>(kProgramMark[k]);
  return k == 0 ? V::equal(block, byte) : V::equal_letter(block, byte);
}

// Where each byte of the mark lies in the rows that candidates through
// spare blocks reach: per row once asked for, kept in a ring; and the next
// row that holds each byte at all, found by one forward search per byte,
// since rows only move forward.
class MarkRows {
 public:
  explicit MarkRows(Content content) : content_(content) {}

  // Whether every byte of the mark lies somewhere in the rows that `row`'s
  // candidates reach through spare blocks; if one does not, none of them
  // can qualify that way.
  template <typename V>
  bool all_within_reach(std::size_t row) {
    for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
      if (next_row_with<V>(k, row) > row + kRowsReached) return false;
    }
    return true;
  }

  // The candidates of `candidates`, lanes of `row`, with each byte of the
  // mark at the lane of one of the rows they reach where spare blocks can
  // take its collected byte.
  template <typename V>
  Mask marked_through_spares(std::size_t row, Mask candidates) {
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

 private:
  // Rows searched for a byte of the mark past those a row's candidates
  // reach, so that one search serves many rows; no further, so that a
  // search that starts at a later row (a part of a large content) stays
  // near it.
  static constexpr std::size_t kRowsAhead = 64;

  // The first row from `row` on that holds byte k of the mark anywhere,
  // or a row past those that `row`'s candidates reach before which none
  // does.
  template <typename V>
  std::size_t next_row_with(std::size_t k, std::size_t row) {
    if (found_[k] >= row && found_[k] < searched_[k]) return found_[k];
    if (searched_[k] > row + kRowsReached) return searched_[k];  // none from `row` up to it
    return search_from<V>(k, row);
  }

  template <typename V>
  std::size_t search_from(std::size_t k, std::size_t row) {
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

  // Only rows that a candidate through spare blocks reaches need these.
  template <typename V>
  const std::array<Mask, 4>& of(std::size_t row) {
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

  Content content_;
  struct RowMarks {
    std::size_t row = ~std::size_t{0};  // none yet
    std::array<Mask, 4> marks{};
  };
  std::array<RowMarks, 16> ring_{};
  static_assert(16 > kRowsReached);
  // For each byte: the next row that holds it, and the rows before
  // `searched_` are searched.
  std::array<std::size_t, 4> found_{};
  std::array<std::size_t, 4> searched_{};
};

}  // namespace firmname::revision
