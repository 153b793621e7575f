// What the shortcuts of the revision scan read bytes with (their state is
// in revision_shortcuts.h): code over V, for the region of the scan's
// instance file, revision_examine.cpp.
#pragma once

#include "base/simd/code_over_v.h"

#include "sources/revision_candidate_scan.h"
#include "sources/revision_rows_scan.h"
#include "sources/revision_shortcuts.h"

namespace firmname::revision {

template <typename V>
inline std::size_t FirstStop::from(RowEvents& rows, std::size_t p, std::size_t limit) {
  if (from_ <= p && p <= stop_ && stop_ < limit) return stop_;
  const std::size_t stop = rows.next_event<V>(p, limit);
  if (stop < limit) {
    from_ = p;
    stop_ = stop;
  }
  return stop;
}

template <typename V>
inline const StringEnd& FirstStringRest::after(Content content, RowEvents& rows, std::size_t spare) {
  if (end_.stop == spare) return end_;
  end_ = StringEnd{spare};
  Collected collected;
  std::size_t at = spare + kSpareBlockSize;
  end_.complete = collect_string<V>(content, rows, spare, at, collected);
  end_.terminator = at - 1;
  end_.length = collected.length;
  return end_;
}

template <typename V>
inline std::size_t PrefixMatch::matched(Content content, std::size_t p, std::size_t second, std::size_t length) {
  std::size_t matched = 0;
  if (second_ != second) {
    *this = PrefixMatch{};
    second_ = second;
    start_ = reach_ = p;
  } else if (start_ < p && p < reach_) {
    const std::size_t shift = p - start_;
    const std::size_t known = reach_ - p;
    FIRMNAME_CHECK(shift < length);
    if (shift_ != shift) {
      shift_ = shift;
      shifted_match_ = common_prefix<V>(content, second, second + shift, length - shift);
    }
    if (shifted_match_ < known) return shifted_match_;
    matched = known;
  }
  matched += common_prefix<V>(content, p + matched, second + matched, length - matched);
  if (p + matched >= reach_) {
    start_ = p;
    reach_ = p + matched;
  }
  return matched;
}

// Lanes of a block whose bytes are `wanted`, ignoring case.
template <typename V>
typename V::Lanes lanes_equal_to(const typename V::Block& block, std::uint8_t wanted) {
  const std::uint8_t folded = fold_ascii(wanted);
  return folded >= 'a' && folded <= 'z' ? V::equal_letter(block, folded) : V::equal(block, wanted);
}

// The lanes of the row from `at` whose byte `k` on is that of the second
// string at `second`, ignoring case; all where a block would run past the
// content's end.
template <typename V>
Mask lanes_with_byte_of(Content content, std::size_t at, std::size_t second, std::size_t k) {
  if (content.size() - at < k + kBlockSize) return ~Mask{0};
  return V::mask_of(lanes_equal_to<V>(V::load(content.data() + at + k), content[second + k]));
}

template <typename V>
inline void Group::build(EventWindow<V>& events, Content content, std::size_t p) {
  from_ = p;
  kind_ = Kind::fails;
  // A first string stops within the buffer's room. Where p's holds no
  // stop, the candidates whose rooms lie before the next stop (or the
  // content's end) hold none either.
  const std::size_t room_end = std::min(content.size(), p + kCollectionSize);
  const std::size_t stop = events.next(p, room_end);
  if (stop == room_end) {
    const std::size_t searched_end = std::min(content.size(), p + kWindowSize);
    const std::size_t next = events.next_far(room_end, searched_end);
    end_ = next == content.size() ? next : std::max(p + 1, next - (kCollectionSize - 1));
    return;
  }
  end_ = stop;
  if (content[stop] != 0) {
    kind_ = Kind::walk;
    return;
  }
  // The second string is no longer than p's first string, and both fit
  // the buffer with their terminators; later candidates' first strings
  // are shorter.
  const std::size_t longest = std::min(stop - p, (kCollectionSize - 2) / 2);
  const std::size_t searched_second_end = std::min(content.size(), stop + 1 + longest + 1);
  static_assert(kBlockSize - 1 + kCollectionSize + kCollectionSize / 2 <= 7 * kBlockSize);
  const std::size_t terminator = events.next(stop + 1, searched_second_end);
  if (terminator == searched_second_end) return;
  if (content[terminator] != 0) {
    kind_ = Kind::walk;
    return;
  }
  const std::size_t second_length = terminator - (stop + 1);
  if (second_length == 0 || content[stop + 1] != 'R') return;
  kind_ = Kind::plain;
  second_ = stop + 1;
  second_length_ = second_length;
  terminator_ = terminator;
  differs_at_ = ~std::size_t{0};
  // Both strings in the buffer; the second no longer than the first; the
  // mark's bytes among those collected.
  lowest_ = terminator >= kCollectionSize - 1 ? terminator - (kCollectionSize - 1) : 0;
  highest_ = std::min(stop - second_length, terminator - (kMarkWindow - 1));
}

template <typename V>
[[gnu::always_inline]] inline bool Group::first_qualifying(Content content, PrefixMatch& prefix_match, std::size_t at,
                                                           Mask candidates, RevisionPair& found) {
  const std::size_t length = second_length_;
  // Their lengths, then where one differed and the second string's last
  // byte (until one differed, its middle byte, after the last): the row's
  // bytes there are all that is read until one passes.
  const bool differed = differs_at_ < length;
  const std::size_t tested[2] = {differed ? differs_at_ : length - 1, differed ? length - 1 : length / 2};
  Mask open = candidates & lanes_between(at, lowest_, highest_);
  if (open != 0 && simd::without_lowest(open) == 0) {
    // One candidate: its two bytes, where the block tests would load 64.
    const std::size_t p = at + simd::lowest_lane(open);
    for (const std::size_t k : tested) {
      if (fold_ascii(content[p + k]) != fold_ascii(content[second_ + k])) return false;
    }
  } else {
    for (const std::size_t k : tested) {
      if (open != 0) open &= lanes_with_byte_of<V>(content, at, second_, k);
    }
  }
  while (open != 0) {
    const std::size_t p = at + simd::lowest_lane(open);
    open = simd::without_lowest(open);
    const std::size_t matched = prefix_match.matched<V>(content, p, second_, length);
    if (matched == length) {
      if (!mark_lies_at(content, p + kProgramMarkAt)) continue;
      found.length = terminator_ + 1 - p;
      FIRMNAME_CHECK(found.length <= found.bytes.size());
      std::memcpy(found.bytes.data(), content.data() + p, found.length);
      return true;
    }
    differs_at_ = matched;
    if (open != 0) open &= lanes_with_byte_of<V>(content, at, second_, matched);
  }
  return false;
}

}  // namespace firmname::revision
