#include "driver/file_outcome.h"

#include <array>

namespace firmname {

namespace {

struct ReasonFacts {
  std::string_view text;
  bool failure;
};

// Indexed by Reason.
constexpr std::array<ReasonFacts, 13> kReasons = {{
    {"", false},
    {"not recognised", false},
    {"UTF-8 text", false},
    {"already named", false},
    {"name from the content is not a bare file name", false},
    {"new name too long", false},
    {"target exists", true},
    {"not a regular file", true},
    {"2 GiB or larger", true},
    {"cannot be read", true},
    {"move failed", true},
    {"out of memory", true},
    {"internal error", true},
}};
static_assert(kReasons.size() == static_cast<std::size_t>(Reason::internal_error) + 1);

}  // namespace

std::string_view reason_text(Reason reason) { return kReasons[static_cast<std::size_t>(reason)].text; }
bool is_failure(Reason reason) { return kReasons[static_cast<std::size_t>(reason)].failure; }

}  // namespace firmname
