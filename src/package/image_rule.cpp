/*
 * Claims image packages and names each from the first source that yields a stem. Content that
 * fails the header test is turned down before `out` or `finding` is touched; once accepted, the
 * rule returns true even if the name ends up empty. One stem buffer serves the descriptor first
 * and, if that leaves it empty, the revision strings. The source path is used only when neither
 * gives a stem.
 */
#include "package/image_rule.h"

#include "package/header.h"
#include "package/package_name.h"
#include "sources/name_search.h"

namespace firmname {

namespace {

// No minimum size: a field past the content's end simply does not match.
bool is_image(Content content) {
  if (!has_package_magic(content)) return false;
  switch (platform_family(content)) {
    case PlatformFamily::b: {
      const auto flags = flags_b(content);
      const auto kind = kind_b(content);
      // Archives share this flag, so the kind must be present as well and differ from the archive
      // kind.
      return flags && (*flags & kFamilyBArchiveOrImageFlag) != 0 && kind && *kind != kFamilyBArchiveKind;
    }
    case PlatformFamily::a:
      return content_kind_a(content) == kFamilyAImageKind;
    case PlatformFamily::none:
      return false;
  }
  return false;
}

}  // namespace

bool rule_image(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (!is_image(content)) return false;
  const VariantLabel& label = record_package(content, FileKind::image_package, finding);
  const NameSearch search = search_names(content, true);
  NameBuffer stem;
  write_descriptor_name(search.descriptor, stem);
  if (!is_empty(stem)) {
    write_package_name(out, text_of(stem), NameSource::descriptor, label, ".fbn", finding);
    return true;
  }
  switch (write_revision_name(search.revision, stem)) {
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
