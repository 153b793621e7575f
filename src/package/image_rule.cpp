#include "package/image_rule.h"

#include <algorithm>
#include <cstddef>

#include "package/header.h"
#include "package/package_name.h"
#include "sources/descriptor.h"
#include "sources/revision.h"

namespace firmname {

namespace {

// No minimum size: a field past the content's end simply does not match.
bool is_image(Content content) {
  if (!has_package_magic(content)) return false;
  switch (platform_family(content)) {
    case PlatformFamily::b: {
      const auto flags = flags_b(content);
      const auto kind = kind_b(content);
      return flags && (*flags & kFamilyBArchiveOrImageFlag) != 0 && kind && *kind != kFamilyBArchiveKind;
    }
    case PlatformFamily::a:
      return content_kind_a(content) == kFamilyAImageKind;
    case PlatformFamily::none:
      return false;
  }
  return false;
}

// The descriptor and the revision strings are searched in one walk over
// the content, a window at a time, so that each window comes from memory
// once and is still in the cache for the second search. The descriptor
// search runs to the content's end unless it completes, since a
// descriptor wins over revision strings wherever they lie; the revision
// search stops at its first pair.
constexpr std::size_t kWindow = 16 * 1024;

}  // namespace

bool rule_image(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (!is_image(content)) return false;
  const VariantLabel& label = record_package(content, FileKind::image_package, finding);
  DescriptorSearch descriptor = start_descriptor_search(content);
  RevisionSearch revision = start_revision_search(content);
  for (std::size_t end = 0; end < content.size();) {
    end += std::min(kWindow, content.size() - end);
    if (continue_descriptor_search(descriptor, end)) break;
    continue_revision_search(revision, end);
  }
  NameBuffer stem;
  write_descriptor_name(descriptor, stem);
  if (!is_empty(stem)) {
    write_package_name(out, text_of(stem), NameSource::descriptor, label, ".fbn", finding);
    return true;
  }
  switch (write_revision_name(revision, stem)) {
    case RevisionOutcome::found:
      write_package_name(out, text_of(stem), NameSource::revision_strings, label, ".mbn", finding);
      return true;
    case RevisionOutcome::does_not_fit:
      // Named by its revision strings or not at all: never cut.
      refuse_long_stem(out, NameSource::revision_strings, finding);
      return true;
    case RevisionOutcome::not_found:
      break;
  }
  write_package_name(out, source_path, NameSource::path, label, ".ssw", finding);
  return true;
}

}  // namespace firmname
