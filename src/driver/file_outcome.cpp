/*
 * Sorts what became of a file into the report's three outcomes and gives each reason its fixed
 * wording. Wording and failure flag sit side by side in one table indexed by Reason, and
 * outcome_of reads its flag through is_failure, so the count and the exit status follow the same
 * row. A file that did not load gets its Reason from its load status.
 */
#include "driver/file_outcome.h"

#include <array>

namespace firmname {

namespace {

struct ReasonFacts {
  std::string_view text;
  bool failure;
};

// Indexed by Reason.
constexpr std::array<ReasonFacts, 15> kReasons = {{
    {"", false},
    {"not recognised", false},
    {"UTF-8 text", false},
    {"already named", false},
    {"name from the content is not a bare file name", false},
    {"new name too long", false},
    {"duplicate", false},
    {"target exists", true},
    {"not a regular file", true},
    {"2 GiB or larger", true},
    {"cannot be read", true},
    {"move failed", true},
    {"out of memory", true},
    {"internal error", true},
    {"folder loop", true},
}};
// Holds while folder_loop is the last Reason: its value 14 plus 1 is the 15 rows. Two swapped rows
// would still compile.
static_assert(kReasons.size() == static_cast<std::size_t>(Reason::folder_loop) + 1);

}  // namespace

std::string_view reason_text(Reason reason) { return kReasons[static_cast<std::size_t>(reason)].text; }
bool is_failure(Reason reason) { return kReasons[static_cast<std::size_t>(reason)].failure; }

Outcome outcome_of(const FileOutcome& outcome) {
  if (outcome.reason == Reason::none) return Outcome::renamed;
  return is_failure(outcome.reason) ? Outcome::failed : Outcome::left_alone;
}

Reason reason_for_load(platform::LoadStatus status) {
  switch (status) {
    case platform::LoadStatus::loaded:
      return Reason::none;
    case platform::LoadStatus::not_regular_file:
      return Reason::not_regular_file;
    case platform::LoadStatus::too_large:
      return Reason::too_large;
    case platform::LoadStatus::unreadable:
      return Reason::cannot_be_read;
    case platform::LoadStatus::out_of_memory:
      return Reason::out_of_memory;
  }
  // Reached only by a value outside the enumerators, which counts as a failure.
  return Reason::cannot_be_read;
}

}  // namespace firmname
