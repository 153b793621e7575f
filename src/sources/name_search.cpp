#include "sources/name_search.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace firmname {

namespace {

// Each part is walked a window at a time, so that each window comes from
// memory once and is still in the cache for the second search. The
// descriptor search runs to the part's end unless it completes, since a
// descriptor wins over revision strings wherever they lie; the revision
// search stops at its first pair.
constexpr std::size_t kWindow = 16 * 1024;

// Scan threads beside the calling one: about as many as it takes to read
// memory as fast as it comes.
constexpr std::size_t kMostHelpers = 7;

// What a part found.
struct PartFindings {
  DescriptorSearch descriptor;
  RevisionPair pair;
};

// The lowest part that has found what `first` stands for.
void lower_to(std::atomic<std::size_t>& first, std::size_t part) {
  std::size_t seen = first.load();
  while (part < seen && !first.compare_exchange_weak(seen, part)) {
  }
}

struct PartedSearch {
  Content content;
  bool with_revision = false;
  std::size_t part_size = 0;
  std::vector<PartFindings> parts;
  // Parts after the first whose descriptor is complete find nothing that
  // counts; nor do the revision searches after the first that found a pair.
  std::atomic<std::size_t> first_complete;
  std::atomic<std::size_t> first_pair;

  void operator()(std::size_t part) noexcept {
    const std::size_t from = part * part_size;
    const std::size_t to = std::min(content.size(), from + part_size);
    PartFindings& findings = parts[part];
    findings.descriptor = start_descriptor_search(content, from);
    RevisionSearch revision = start_revision_search(content, from);
    for (std::size_t end = from; end < to && first_complete.load(std::memory_order_relaxed) > part;) {
      end += std::min(kWindow, to - end);
      if (continue_descriptor_search(findings.descriptor, end)) {
        lower_to(first_complete, part);
        break;
      }
      if (with_revision && first_pair.load(std::memory_order_relaxed) > part &&
          continue_revision_search(revision, end)) {
        lower_to(first_pair, part);
      }
    }
    findings.pair = revision.pair;
  }
};

}  // namespace

NameSearch search_names(Content content, bool with_revision, PartRunner run) {
  return search_names_in_parts(content, with_revision,
                               content.size() < kNameSearchSplitFrom ? content.size() : kNameSearchPart, run);
}

NameSearch search_names_in_parts(Content content, bool with_revision, std::size_t part_size, PartRunner run) {
  NameSearch search{start_descriptor_search(content), start_revision_search(content)};
  if (content.empty()) return search;
  const std::size_t count = (content.size() + part_size - 1) / part_size;
  PartedSearch parted{content, with_revision, part_size, std::vector<PartFindings>(count), count, count};
  // The first part alone first: a descriptor near the start, as archives
  // have, needs no other thread.
  parted(0);
  if (count > 1 && parted.first_complete.load() != 0) {
    auto after_first = [&](std::size_t part) noexcept { parted(part + 1); };
    run(count - 1, kMostHelpers, PartTask::of(after_first));
  }
  // Each element from the first part that found it, the pair from the
  // first that found one. All the parts before the first with a complete
  // descriptor were searched whole; those after it, which may have been
  // stopped at any point, do not count, so that no result hangs on timing.
  const std::size_t counted = std::min(count, parted.first_complete.load() + 1);
  for (std::size_t f = 0; f < kDescriptorFields; ++f) {
    for (std::size_t part = 0; part < counted; ++part) {
      const DescriptorSearch& found = parted.parts[part].descriptor;
      if ((found.missing >> f & 1) == 0) {
        search.descriptor.fields[f] = found.fields[f];
        search.descriptor.missing &= ~(1u << f);
        break;
      }
    }
  }
  for (std::size_t part = 0; part < counted; ++part) {
    const PartFindings& findings = parted.parts[part];
    if (findings.pair.length != 0) {
      search.revision.pair = findings.pair;
      break;
    }
  }
  search.revision.done = true;
  return search;
}

}  // namespace firmname
