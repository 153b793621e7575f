#include "package/archive_rules.h"

#include "package/header.h"
#include "package/package_name.h"
#include "sources/descriptor.h"

namespace firmname {

namespace {

void name_archive(Content content, NativeView source_path, NameBuffer& out) {
  const VariantLabel label = make_variant_label(content);
  NameBuffer descriptor;
  read_descriptor_name(content, descriptor);
  if (is_empty(descriptor)) {
    write_package_name(out, source_path, StemOrigin::source_path, label, ".sfa");
  } else {
    write_package_name(out, text_of(descriptor), StemOrigin::content, label, ".sfa");
  }
}

}  // namespace

bool rule_archive_b(Content content, NativeView source_path, NameBuffer& out) {
  if (!is_sized_package_of(content, PlatformFamily::b)) return false;
  const auto flags = flags_b(content);
  if (!flags || (*flags & kFamilyBArchiveOrImageFlag) == 0 || kind_b(content) != kFamilyBArchiveKind) {
    return false;
  }
  name_archive(content, source_path, out);
  return true;
}

bool rule_archive_a(Content content, NativeView source_path, NameBuffer& out) {
  if (!is_sized_package_of(content, PlatformFamily::a) || content_kind_a(content) != kFamilyAArchiveKind) {
    return false;
  }
  name_archive(content, source_path, out);
  return true;
}

}  // namespace firmname
