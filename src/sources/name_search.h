// The descriptor and the revision strings of one content, searched in one
// walk over it, and a large content in parts at once on idle processors,
// with the results of one walk from its start: each element's first
// occurrence, the first qualifying pair.
#pragma once

#include <cstddef>

#include "base/content.h"
#include "base/parallel_parts.h"
#include "sources/descriptor.h"
#include "sources/revision.h"

namespace firmname {

struct NameSearch {
  DescriptorSearch descriptor;
  RevisionSearch revision;  // searched only when asked for
};

// Runs the parts of a search: run_parts, unless a test stands in (in an
// order of its own, say).
using PartRunner = void (*)(std::size_t count, std::size_t most_helpers, PartTask task);

// Content from this size on is searched in parts of kNameSearchPart bytes,
// the first on the calling thread, then the others at once (unless the
// first holds a whole descriptor).
inline constexpr std::size_t kNameSearchPart = std::size_t{1} << 20;
inline constexpr std::size_t kNameSearchSplitFrom = 4 * kNameSearchPart;

// The revision strings found count only while the descriptor is missing:
// once it is complete, the parts after it are not searched.
NameSearch search_names(Content content, bool with_revision, PartRunner run = run_parts);

// The same in parts of `part_size` bytes (a multiple of 64, or the whole
// content), for the tests.
NameSearch search_names_in_parts(Content content, bool with_revision, std::size_t part_size, PartRunner run);

}  // namespace firmname
