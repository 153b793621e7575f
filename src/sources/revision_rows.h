// Rows and events of the revision scan: positions from the scan start in
// rows of 64, and for each row where its 0 bytes and spare block starts
// (its events) lie and where the bytes of the mark " prg" do, each found
// once and kept in a ring while later candidates still reach the row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/block_mask.h"
#include "base/content.h"
#include "sources/revision.h"

namespace firmname::revision {

using block_mask::kBlockSize;
using block_mask::Mask;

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
inline std::size_t row_of(std::size_t position) { return (position - kRevisionScanStart) / kBlockSize; }
inline std::size_t row_start(std::size_t row) { return kRevisionScanStart + row * kBlockSize; }

// Lanes of the row from `at` for the positions `from` to `to`, both
// included and clamped to the row; none if to < from.
inline Mask lanes_between(std::size_t at, std::size_t from, std::size_t to) {
  if (to < at || to < from || from >= at + kBlockSize) return 0;
  const std::size_t low = from > at ? from - at : 0;
  const std::size_t high = std::min(to - at, kBlockSize - 1);
  return block_mask::lanes_from_to(low, high);
}

// Where the 0 bytes and the spare blocks lie in one row.
struct RowMasks {
  std::size_t row = ~std::size_t{0};  // none yet
  Mask zeros = 0;
  Mask spares = 0;  // where a spare block starts
  Mask events = 0;  // zeros | spares
};

// The masks of the rows that the strings of a row's candidates reach (at
// most 512 bytes on, past the row's own), each computed once.
class RowEvents {
 public:
  explicit RowEvents(Content content) : content_(content) {}

  const RowMasks& of(std::size_t row) {
    const RowMasks& masks = ring_[row % ring_.size()];
    return masks.row == row ? masks : compute(row);
  }

  // The first position from `from` on, before `limit`, that holds a 0 byte
  // or starts a spare block (a 0 byte there tells which); `limit` if there
  // is none. A 0 byte inside a spare block is found only if `from` lies
  // past the block's start.
  std::size_t next_event(std::size_t from, std::size_t limit) {
    std::size_t row = row_of(from);
    Mask passed = block_mask::lanes_below(from - row_start(row));
    for (std::size_t start = row_start(row); start < limit; start += kBlockSize, ++row, passed = 0) {
      const Mask events = of(row).events & ~passed;
      if (events != 0) return std::min(limit, start + block_mask::lowest_lane(events));
    }
    return limit;
  }

  // The last spare block start from `from` to `to` with no 0 byte before
  // it that a candidate's first string can stop at; `from` if there is
  // none.
  std::size_t last_spare_before_zero(std::size_t from, std::size_t to);

 private:
  const RowMasks& compute(std::size_t row);

  Content content_;
  std::array<RowMasks, 32> ring_{};
};

// The events of the rows from one on, as far as the strings of a group
// from one of its positions reach without a spare block: a first string
// stops within 256 bytes, and the second after it holds at most 128 with
// its terminator, so into the seventh row. Rows are fetched from the ring
// as they are first asked for.
class EventWindow {
 public:
  EventWindow(RowEvents& rows, std::size_t row) : rows_(rows), row_(row), at_(row_start(row)) {}

  // The first event from `from` on before `limit` (at most 7 rows from the
  // first row's start), or `limit`.
  std::size_t next(std::size_t from, std::size_t limit) {
    std::size_t r = (from - at_) / kBlockSize;
    Mask events = of(r) & ~block_mask::lanes_below((from - at_) % kBlockSize);
    while (events == 0) {
      if (at_ + ++r * kBlockSize >= limit) return limit;
      events = of(r);
    }
    return std::min(limit, at_ + r * kBlockSize + block_mask::lowest_lane(events));
  }

  // The same past the window.
  std::size_t next_far(std::size_t from, std::size_t limit) { return rows_.next_event(from, limit); }

 private:
  Mask of(std::size_t r) {
    for (; fetched_ <= r; ++fetched_) events_[fetched_] = rows_.of(row_ + fetched_).events;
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
  bool all_within_reach(std::size_t row) {
    for (std::size_t k = 0; k < kProgramMark.size(); ++k) {
      if (next_row_with(k, row) > row + kRowsReached) return false;
    }
    return true;
  }

  // The candidates of `candidates`, lanes of `row`, with each byte of the
  // mark at a lane where spare blocks can take its collected byte.
  Mask marked_through_spares(std::size_t row, Mask candidates);

 private:
  // Rows searched for a byte of the mark past those a row's candidates
  // reach, so that one search serves many rows; no further, so that a
  // search that starts at a later row (a part of a large content) stays
  // near it.
  static constexpr std::size_t kRowsAhead = 64;

  // The first row from `row` on that holds byte k of the mark anywhere,
  // or a row past those that `row`'s candidates reach before which none
  // does.
  std::size_t next_row_with(std::size_t k, std::size_t row) {
    if (found_[k] >= row && found_[k] < searched_[k]) return found_[k];
    if (searched_[k] > row + kRowsReached) return searched_[k];  // none from `row` up to it
    return search_from(k, row);
  }
  std::size_t search_from(std::size_t k, std::size_t row);
  const std::array<Mask, 4>& of(std::size_t row);

  Content content_;
  struct RowMarks {
    std::size_t row = ~std::size_t{0};  // none yet
    std::array<Mask, 4> marks{};
  };
  std::array<RowMarks, 16> ring_{};
  // For each byte: the next row that holds it, and the rows before
  // `searched_` are searched.
  std::array<std::size_t, 4> found_{};
  std::array<std::size_t, 4> searched_{};
};

// The masks of the row whose bytes, and the next row's, start at `bytes`.
// A spare block start needs the pattern's six bytes, which may run into the
// next row.
inline void fill_row_masks(RowMasks& masks, const std::uint8_t* bytes) {
  const block_mask::Block block = block_mask::load(bytes);
  const Mask zeros = block_mask::mask_of(block_mask::equal(block, 0));
  masks.zeros = zeros;
  masks.events = zeros;
  masks.spares = 0;
  // FF FF 00 FF FF FF from the FF and 0 bytes; the pattern runs into the
  // next row only from the row's last five lanes.
  const Mask ffs = block_mask::mask_of(block_mask::equal(block, 0xFF));
  if (ffs == 0) return;
  Mask next_ffs = 0;
  Mask next_zeros = 0;
  if (ffs >> (kBlockSize - kSpareBlockStart.size() + 1) != 0) {
    const block_mask::Block next = block_mask::load(bytes + kBlockSize);
    next_ffs = block_mask::mask_of(block_mask::equal(next, 0xFF));
    next_zeros = block_mask::mask_of(block_mask::equal(next, 0));
  }
  Mask spares = ffs;
  for (std::size_t k = 1; k < kSpareBlockStart.size(); ++k) {
    spares &=
        kSpareBlockStart[k] == '\0' ? block_mask::ahead(zeros, next_zeros, k) : block_mask::ahead(ffs, next_ffs, k);
  }
  masks.spares = spares;
  masks.events = zeros | spares;
}

inline const RowMasks& RowEvents::compute(std::size_t row) {
  RowMasks& masks = ring_[row % ring_.size()];
  masks.row = row;
  const std::size_t at = row_start(row);
  if (at >= content_.size()) {
    masks.zeros = masks.spares = masks.events = 0;
  } else if (content_.size() - at >= 2 * kBlockSize) {
    fill_row_masks(masks, content_.data() + at);
  } else {
    std::array<std::uint8_t, 2 * kBlockSize> scratch;
    fill_row_masks(masks, block_mask::padded_copy(content_, at, scratch, kPastTheEnd));
  }
  return masks;
}

}  // namespace firmname::revision
