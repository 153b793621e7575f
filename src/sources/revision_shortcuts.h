// The shortcuts of the revision scan that remember something from one
// candidate for the next, each with the state it keeps: a first string's
// stop, the rest of a first string after a spare block, the furthest match
// with a second string, the ruling of a walked candidate on those after
// it, and the group of candidates that share their strings' ends. The
// overview in revision.cpp tells what each is for. What reads bytes is code
// over V, in revision_shortcuts_scan.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/check.h"
#include "base/content.h"
#include "base/simd/mask.h"
#include "sources/revision.h"
#include "sources/revision_candidate.h"
#include "sources/revision_rows.h"

namespace firmname::revision {

// A first string's first stop (a 0 byte or a spare block start), and the
// candidate it was looked for from: the same stop for the candidates
// between them.
class FirstStop {
 public:
  // The first stop from `p` on before `limit`, or `limit`.
  template <typename V>
  std::size_t from(RowEvents& rows, std::size_t p, std::size_t limit);

 private:
  std::size_t from_ = ~std::size_t{0};  // none yet
  std::size_t stop_ = 0;
};

// Where the bytes collected from a spare block start on end a first string
// that reaches it first, under the loosest limits.
struct StringEnd {
  std::size_t stop = ~std::size_t{0};  // none yet
  bool complete = false;
  std::size_t terminator = 0;
  std::size_t length = 0;  // bytes collected, the terminator included
};

// The last such rest walked: once for every candidate before the block,
// under the loosest limits of any (the window from the block's start, the
// whole buffer), which make a string that does not end here end for none.
class FirstStringRest {
 public:
  template <typename V>
  const StringEnd& after(Content content, RowEvents& rows, std::size_t spare);

 private:
  StringEnd end_;
};

// The candidate that matched a second string furthest, and how far the
// second string matches itself when shifted.
class PrefixMatch {
 public:
  // How many of the `length` bytes at `p` are those of the second string
  // at `second`, ignoring case, before the first that is not, for
  // candidates taken in order before the same second string. The
  // candidate that matched furthest tells how a later one within its match
  // starts: like the second string from the shift between them, which the
  // second string matches itself for a known length. So most bytes of the
  // text are compared once, however many candidates share them.
  template <typename V>
  std::size_t matched(Content content, std::size_t p, std::size_t second, std::size_t length);

 private:
  std::size_t second_ = ~std::size_t{0};  // where the second string starts; none yet
  std::size_t start_ = 0;                 // that candidate
  std::size_t reach_ = 0;                 // where its match ends
  std::size_t shift_ = 0;
  std::size_t shifted_match_ = 0;
};

// What deciding a candidate whose strings meet a spare block tells of the
// later ones up to `last`: their first strings end at the same 0 byte and
// the same second string follows, so only those from `lowest` to
// `highest` have strings of lengths that can qualify.
class Ruling {
 public:
  // A ruling from the candidate at `p`, whose first string stops at `last`,
  // on no lengths yet.
  [[gnu::always_inline]] void start(std::size_t p, std::size_t last) {
    decided_ = p;
    last_ = last;
    lowest_ = 1;
    highest_ = 0;
  }
  [[gnu::always_inline]] void reach_to(std::size_t last) { last_ = last; }
  [[gnu::always_inline]] void allow_lengths(std::size_t lowest, std::size_t highest) {
    lowest_ = lowest;
    highest_ = highest;
  }
  [[gnu::always_inline]] bool allows(std::size_t p) const { return lowest_ <= p && p <= highest_; }

  [[gnu::always_inline]] std::size_t decided() const { return decided_; }
  // Whether it rules on any of the row from `at`.
  [[gnu::always_inline]] bool reaches(std::size_t at) const { return last_ >= at; }

  // The lanes of the row from `at` that it rules out.
  [[gnu::always_inline]] Mask ruled_out(std::size_t at) const {
    if (last_ < at || decided_ == kNone || last_ <= decided_) return 0;
    const Mask after = lanes_between(at, decided_ + 1, last_);
    return after & ~lanes_between(at, lowest_, highest_);
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t decided_ = kNone;
  std::size_t last_ = 0;
  std::size_t lowest_ = 1;
  std::size_t highest_ = 0;
};

// The candidates from `from` to before `end` share their first strings'
// stop. Where that is a 0 byte and the second string after it ends at a
// 0 byte with no spare block in between (`plain`), a candidate's collected
// bytes are the content's from it to the terminator, so its lengths, mark
// and one compare with the second string decide it; those of `fails`
// cannot qualify, and those of `walk` meet a spare block and are decided
// one by one.
class Group {
 public:
  enum class Kind { fails, plain, walk };

  [[gnu::always_inline]] Kind kind() const { return kind_; }
  [[gnu::always_inline]] std::size_t end() const { return end_; }
  [[gnu::always_inline]] bool holds(std::size_t p) const { return from_ <= p && p < end_; }

  // The group of the candidates from `p`, in the window's first row, on
  // that share its first string's stop.
  template <typename V>
  void build(EventWindow<V>& events, Content content, std::size_t p);

  // The first of `candidates`, lanes of the row from `at` in this plain
  // group, that qualifies, with its pair written to `found`. Where a
  // candidate differs from the second string first is a test for those
  // after it (until one does, its middle byte). The mark is tested last:
  // its bytes are the candidate's own.
  // Inlined where rows call it: most calls are a test or two.
  template <typename V>
  [[gnu::always_inline]] bool first_qualifying(Content content, PrefixMatch& prefix_match, std::size_t at,
                                               Mask candidates, RevisionPair& found);

 private:
  std::size_t from_ = ~std::size_t{0};  // none yet
  std::size_t end_ = 0;
  Kind kind_ = Kind::fails;
  std::size_t lowest_ = 0;  // the candidates whose strings' lengths can qualify
  std::size_t highest_ = 0;
  std::size_t second_ = 0;  // where the second string starts
  std::size_t second_length_ = 0;
  std::size_t terminator_ = 0;                // the second string's
  std::size_t differs_at_ = ~std::size_t{0};  // where a candidate's bytes differed from it last; none yet
};

}  // namespace firmname::revision
