#include "package/image_rule.h"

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

}  // namespace

bool rule_image(Content content, NativeView source_path, NameBuffer& out) {
  if (!is_image(content)) return false;
  const VariantLabel label = make_variant_label(content);
  NameBuffer stem;
  read_descriptor_name(content, stem);
  if (!is_empty(stem)) {
    write_package_name(out, text_of(stem), StemOrigin::content, label, ".fbn");
    return true;
  }
  switch (scan_revision_name(content, stem)) {
    case RevisionOutcome::found:
      write_package_name(out, text_of(stem), StemOrigin::content, label, ".mbn");
      return true;
    case RevisionOutcome::does_not_fit:
      clear(out);  // Named by its revision strings or not at all: never cut.
      return true;
    case RevisionOutcome::not_found:
      break;
  }
  write_package_name(out, source_path, StemOrigin::source_path, label, ".ssw");
  return true;
}

}  // namespace firmname
