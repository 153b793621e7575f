// Revision strings: far into large image packages lies a pair of
// 0-terminated strings, the first "R", a digit, nine more characters,
// " prg" and more, ending in a region code after its last "_"; the second
// repeats the start of the first. They give the name model_second_tail,
// with the model looked up in the model table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The qualifying pair's strings and terminators, once found.
struct RevisionPair {
  std::array<std::uint8_t, kRevisionPairMax> bytes{};
  std::size_t length = 0;  // none found yet
};

namespace revision {
struct Scan;  // what the search remembers between candidates
}

struct RevisionSearch {
  RevisionSearch();
  RevisionSearch(RevisionSearch&&) noexcept;
  RevisionSearch& operator=(RevisionSearch&&) noexcept;
  ~RevisionSearch();

  Content content;
  std::size_t next_row = 0;  // the first row of positions not yet examined
  bool done = false;         // a pair was found, or no position is left
  RevisionPair pair;
  std::unique_ptr<revision::Scan> scan;  // made when first continued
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
