// Rows and events of the revision scan: positions from the scan start in
// rows of 64, and for each row where its 0 bytes and spare block starts
// (its events) lie and where the bytes of the mark " prg" do, each found
// once and kept in a ring while later candidates still reach the row.
//
// The state each row keeps, shared by every instruction set; what reads
// bytes is code over the kit's vector type V, in revision_rows_scan.h.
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

template <typename V>
class EventWindow;

// The masks of the rows that the strings of a row's candidates reach (at
// most 512 bytes on, past the row's own), each computed once.
class RowEvents {
 public:
  explicit RowEvents(Content content) : content_(content) {}

  template <typename V>
  const RowMasks& of(std::size_t row);

  // The first position from `from` on, before `limit`, that holds a 0 byte
  // or starts a spare block (a 0 byte there tells which); `limit` if there
  // is none. A 0 byte inside a spare block is found only if `from` lies
  // past the block's start.
  template <typename V>
  std::size_t next_event(std::size_t from, std::size_t limit);

  // The last spare block start from `from` to `to` with no 0 byte before
  // it that a candidate's first string can stop at; `from` if there is
  // none. The 0 byte of a spare block's first bytes is not one: no
  // candidate starts between the block's start and it.
  template <typename V>
  std::size_t last_spare_before_zero(std::size_t from, std::size_t to);

 private:
  template <typename V>
  const RowMasks& compute(std::size_t row);

  Content content_;
  // Enough for the rows a candidate's strings reach from its own, and the
  // next row a spare block start may run into.
  std::array<RowMasks, 32> ring_{};
  static_assert(32 > kWindowSize / kBlockSize + 2);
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
  template <typename V>
  bool all_within_reach(std::size_t row);

  // The candidates of `candidates`, lanes of `row`, with each byte of the
  // mark at the lane of one of the rows they reach where spare blocks can
  // take its collected byte.
  template <typename V>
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
  template <typename V>
  std::size_t next_row_with(std::size_t k, std::size_t row);

  template <typename V>
  std::size_t search_from(std::size_t k, std::size_t row);

  // Only rows that a candidate through spare blocks reaches need these.
  template <typename V>
  const std::array<Mask, 4>& of(std::size_t row);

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
