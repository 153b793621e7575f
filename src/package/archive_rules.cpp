/*
 * Recognises archive packages of both platform families and names them. Each rule checks size,
 * magic and family, then the marks of its own family, and leaves the outputs untouched when it
 * declines. A match goes to one shared step, which records the package and prefers the descriptor
 * to the source path.
 */
#include "package/archive_rules.h"

#include "package/header.h"
#include "package/package_name.h"
#include "sources/name_search.h"

namespace firmname {

namespace {

void name_archive(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  const VariantLabel& label = record_package(content, FileKind::archive_package, finding);
  NameBuffer descriptor;
  write_descriptor_name(search_names(content, false).descriptor, descriptor);
  if (is_empty(descriptor)) {
    write_package_name(out, source_path, NameSource::path, label, ".sfa", finding);
  } else {
    write_package_name(out, text_of(descriptor), NameSource::descriptor, label, ".sfa", finding);
  }
}

}  // namespace

bool rule_archive_b(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (!is_sized_package_of(content, PlatformFamily::b)) return false;
  const auto flags = flags_b(content);
  // The flag alone would let images through as well; the kind tells the two apart.
  if (!flags || (*flags & kFamilyBArchiveOrImageFlag) == 0 || kind_b(content) != kFamilyBArchiveKind) {
    return false;
  }
  name_archive(content, source_path, out, finding);
  return true;
}

bool rule_archive_a(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (!is_sized_package_of(content, PlatformFamily::a) || content_kind_a(content) != kFamilyAArchiveKind) {
    return false;
  }
  name_archive(content, source_path, out, finding);
  return true;
}

}  // namespace firmname
