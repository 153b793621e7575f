// Revision strings: far into large image packages lies a pair of
// 0-terminated strings, the first "R", a digit, nine more characters,
// " prg" and more, ending in a region code after its last "_"; the second
// repeats the start of the first. They give the name model_second_tail,
// with the model looked up in the model table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/content.h"
#include "base/name_buffer.h"
#include "sources/model_table.h"

namespace firmname {

// Nothing before this offset is examined; content of this size or smaller
// holds no revision strings.
inline constexpr std::size_t kRevisionScanStart = 34'132'392;

enum class RevisionOutcome {
  not_found,     // no pair of strings qualifies; `out` is empty
  found,         // `out` holds the name
  does_not_fit,  // a pair qualifies but its name is longer than 259
                 // characters; `out` is empty, and the file should be left
                 // as it is rather than named otherwise
};

// Looks a region code up; lookup_model_name unless a test stands in.
using ModelLookup = void (*)(std::string_view region_code, std::span<char, kModelFieldSize> model);

// Finds the first qualifying pair past kRevisionScanStart and writes its
// name, converted from the ANSI code page, into `out`. The model is the
// table's entry for a region code of at most kLongestRegionCode characters,
// else "UNK_" and the region code (cut to 31 bytes); a first string without
// "_" has an empty region code and is not looked up. The table is looked
// up only for a qualifying pair, so at most once.
RevisionOutcome scan_revision_name(Content content, NameBuffer& out, ModelLookup lookup = lookup_model_name);

// The same scan in steps, for a caller that walks the content once for
// this and another scan: start, continue to ever later ends, then write.
inline constexpr std::size_t kRevisionPairMax = 256;  // both strings and their terminators

// Where the 0 bytes and the spare blocks (64 bytes that start
// FF FF 00 FF FF FF) lie in one row of 64 positions from the scan start.
struct RevisionRowMasks {
  std::size_t row = ~std::size_t{0};  // none yet
  std::uint64_t zeros = 0;
  std::uint64_t spares = 0;  // where a spare block starts
  std::uint64_t events = 0;  // zeros | spares
};

// Where the bytes of " prg" lie in a row: " ", then "p", "r", "g" in
// either case.
struct RevisionRowMarks {
  std::size_t row = ~std::size_t{0};  // none yet
  std::array<std::uint64_t, 4> marks{};
};

// A second string as walked from where it starts, under the loosest limits
// of the candidates whose first strings end just before it, up to some
// length: their limits are as tight or tighter, so a string that does not
// end here ends for none of them, and one that does ends for those whose
// window and buffer still hold it.
struct RevisionSecondString {
  std::size_t start = ~std::size_t{0};  // none yet
  std::size_t room = 0;                 // the most bytes it was walked for
  bool complete = false;
  std::size_t terminator = 0;  // where its 0 byte lies
  std::size_t length = 0;      // bytes collected, the terminator included
  std::uint8_t first = 0;      // the first byte collected
};

// Where the bytes collected from a spare block start on end a first string
// that reaches it first, under the loosest limits.
struct RevisionStringEnd {
  std::size_t stop = ~std::size_t{0};  // none yet
  bool complete = false;
  std::size_t terminator = 0;
  std::size_t length = 0;  // bytes collected, the terminator included
};

// The candidate that matched a second string furthest, and how far the
// second string matches itself when shifted.
struct RevisionPrefixMatch {
  std::size_t second = ~std::size_t{0};  // where the second string starts; none yet
  std::size_t start = 0;                 // that candidate
  std::size_t reach = 0;                 // where its match ends
  std::size_t shift = 0;
  std::size_t shifted_match = 0;
};

// What deciding the candidate at `decided`, whose strings meet a spare
// block, tells of the later ones up to `last`: their first strings end at
// the same 0 byte and the same second string follows, so only those from
// `lowest` to `highest` have strings of lengths that can qualify.
struct RevisionRuling {
  std::size_t decided = ~std::size_t{0};  // none yet
  std::size_t last = 0;
  std::size_t lowest = 1;
  std::size_t highest = 0;
};

// The candidates from `from` to before `end` share their first strings'
// stop. Where that is a 0 byte and the second string after it ends at a
// 0 byte with no spare block in between (`plain`), a candidate's collected
// bytes are the content's from it to `terminator`, so its lengths, mark and
// one compare with the second string decide it; those of `fails` cannot
// qualify, and those of `walk` meet a spare block and are decided one by
// one.
enum class RevisionGroupKind { fails, plain, walk };
struct RevisionGroup {
  std::size_t from = ~std::size_t{0};  // none yet
  std::size_t end = 0;
  RevisionGroupKind kind = RevisionGroupKind::fails;
  std::size_t lowest = 0;  // the candidates whose strings' lengths can qualify
  std::size_t highest = 0;
  std::size_t second = 0;  // where the second string starts
  std::size_t second_length = 0;
  std::size_t terminator = 0;                // the second string's
  std::size_t differs_at = ~std::size_t{0};  // where a candidate's bytes differed from it last; none yet
};

struct RevisionSearch {
  Content content;
  std::size_t next_row = 0;  // the first row of positions not yet examined
  bool done = false;         // a pair was found, or no position is left
  // The qualifying pair's strings and terminators, once found.
  std::array<std::uint8_t, kRevisionPairMax> pair{};
  std::size_t pair_length = 0;
  // The rows a candidate's strings and the second strings after them may
  // reach, computed once each.
  std::array<RevisionRowMasks, 32> rows{};
  std::array<RevisionRowMarks, 16> marks{};
  std::array<RevisionSecondString, 4> seconds{};
  std::size_t next_seconds = 0;
  // A first string's first stop, and the candidate it was looked for from.
  std::size_t stop_from = ~std::size_t{0};
  std::size_t stop = 0;
  RevisionStringEnd first_string_rest;
  RevisionPrefixMatch prefix_match;
  RevisionGroup group;
  RevisionRuling ruling;
  // For each byte of " prg": the next row that holds it, and how far rows
  // were searched for it.
  std::array<std::size_t, 4> rows_with_mark{};
  std::array<std::size_t, 4> mark_rows_searched{};
};

// From the first row of positions that starts at or after `from`: the
// candidates of earlier rows are not examined.
RevisionSearch start_revision_search(Content content, std::size_t from = 0);
// Examines the positions before `end`, and perhaps a few more; true once
// a pair is found (nothing is examined after that).
bool continue_revision_search(RevisionSearch& search, std::size_t end);
// The name of the pair found, if any, as scan_revision_name writes it.
RevisionOutcome write_revision_name(const RevisionSearch& search, NameBuffer& out,
                                    ModelLookup lookup = lookup_model_name);

}  // namespace firmname
