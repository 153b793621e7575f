// The exact check of one candidate, its strings collected from its window
// (revision_candidate.h holds what they are kept in): code over V, for the
// region of the scan's instance file, revision_examine.cpp.
#pragma once

#include "base/simd/code_over_v.h"

#include "sources/revision_candidate.h"
#include "sources/revision_rows_scan.h"

namespace firmname::revision {

// The first `length` bytes from `first` and from `second` (first < second)
// in common once ASCII letters are folded, 64 at a time where 64 remain
// after `second`.
template <typename V>
std::size_t common_prefix(Content content, std::size_t first, std::size_t second, std::size_t length) {
  FIRMNAME_CHECK(first < second && second <= content.size() && content.size() - second >= length);
  std::size_t k = 0;
  for (; k < length && content.size() - (second + k) >= kBlockSize; k += kBlockSize) {
    const Mask differ =
        ~V::mask_of(V::equal_ignoring_case(V::load(content.data() + first + k), V::load(content.data() + second + k)));
    if (differ != 0) return std::min(length, k + simd::lowest_lane(differ));
  }
  for (; k < length; ++k) {
    if (fold_ascii(content[first + k]) != fold_ascii(content[second + k])) return k;
  }
  return length;
}

// Collects one 0-terminated string starting at content position `at`
// (advanced past its terminator) for the candidate at `p`. False when the
// string does not end within the window and the buffer.
template <typename V>
bool collect_string(Content content, RowEvents& rows, std::size_t p, std::size_t& at, Collected& collected) {
  const std::size_t window_end = std::min(content.size(), p + kWindowSize);
  for (;;) {
    if (at >= window_end || collected.length >= kCollectionSize) return false;
    // A stop past the room left comes after the buffer is full.
    const std::size_t limit = std::min(window_end, at + (kCollectionSize - collected.length));
    const std::size_t stop = rows.next_event<V>(at, limit);
    if (stop == limit) return false;
    const bool spare = content[stop] != 0;
    // The bytes up to a spare block, or up to and with the terminator.
    const std::size_t run_end = spare ? stop : stop + 1;
    const std::size_t length = run_end - at;
    // The string's terminator must still fit; the spare block is only
    // reached with room left in the buffer.
    if (spare ? collected.length + length >= kCollectionSize : collected.length + length > kCollectionSize) {
      return false;
    }
    if (length != 0) {
      // A window holds no more spare blocks than the runs have room for.
      FIRMNAME_CHECK(collected.run_count < collected.runs.size());
      collected.runs[collected.run_count++] = {at, length};
    }
    collected.length += length;
    if (!spare) {
      at = run_end;
      return true;
    }
    at = stop + kSpareBlockSize;
  }
}

template <typename V>
inline const SecondString& SecondStrings::walked(Content content, RowEvents& rows, std::size_t at,
                                                 std::size_t first_length) {
  const std::size_t room = std::min(first_length, kCollectionSize / 2);
  SecondString* slot = nullptr;
  for (SecondString& second : slots_) {
    if (second.start != at) continue;
    if (second.complete || second.room >= room) return second;
    slot = &second;
  }
  if (slot == nullptr) {
    slot = &slots_[next_];
    next_ = (next_ + 1) % slots_.size();
  }
  SecondString& second = *slot;
  second = SecondString{at};
  second.room = room;
  // The loosest window: that of a candidate just before `at`.
  Collected collected;
  collected.length = kCollectionSize - room;
  std::size_t end = at;
  second.complete = collect_string<V>(content, rows, at - 1, end, collected);
  if (second.complete) {
    second.terminator = end - 1;
    second.length = collected.length - (kCollectionSize - room);
    second.first = content[collected.runs[0].start];
  }
  return second;
}

// Whether the pair of strings at `p` qualifies, with its collected bytes
// in `collected`; the tests fail as early as they can, and none steps
// through more than the strings' bytes once.
template <typename V>
bool qualifying_pair(Content content, RowEvents& rows, SecondStrings& seconds, std::size_t p, Collected& collected) {
  collected = Collected{};
  std::size_t at = p;
  if (!collect_string<V>(content, rows, p, at, collected)) return false;
  const std::size_t first_length = collected.length - 1;
  // A first string of 11 to 14 characters puts its terminator among the
  // mark's bytes; a shorter one leaves them to the second string.
  if (first_length >= kProgramMarkAt && !has_program_mark(content, collected)) return false;
  const std::size_t second_start = collected.length;
  // Candidates whose first strings end at the same 0 byte share the second
  // string: walked once, it rejects most of them by its end and length.
  const SecondString& second = seconds.walked<V>(content, rows, at, collected.length);
  if (!second.complete || second.terminator >= std::min(content.size(), p + kWindowSize) ||
      second_start + second.length > kCollectionSize || second.length == 1 || second.length - 1 > first_length ||
      second.first != 'R') {
    return false;
  }
  if (!collect_string<V>(content, rows, p, at, collected)) return false;
  if (first_length < kProgramMarkAt && !has_program_mark(content, collected)) return false;
  const std::size_t second_length = collected.length - second_start - 1;
  CollectedReader second_string(content, collected, second_start);
  if (second_length == 0 || second_length > first_length || second_string.next() != 'R') return false;
  // "R" against "R", both as required; then the rest of the second string.
  const Run& first_run = collected.runs[0];
  const Run& second_run = collected.runs[collected.run_count - 1];
  if (first_run.length >= second_length && collected.length - second_run.length == second_start) {
    return common_prefix<V>(content, first_run.start + 1, second_run.start + 1, second_length - 1) == second_length - 1;
  }
  CollectedReader first_string(content, collected, 1);
  for (std::size_t k = 1; k < second_length; ++k) {
    if (fold_ascii(first_string.next()) != fold_ascii(second_string.next())) return false;
  }
  return true;
}

}  // namespace firmname::revision
