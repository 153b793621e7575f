/*
 * Builds a package's output name, or leaves it empty with the reason in the finding. The stem's
 * source is recorded either way, so a refusal still tells which source was tried.
 */
#include "package/package_name.h"

namespace firmname {

namespace {

// True when `path` ends with "." + label + extension, letters in any case.
bool ends_with_package_suffix(NativeView path, const VariantLabel& label, std::string_view extension) {
  if (!ends_with_ascii_folded(path, extension)) return false;
  // Peeled from the right: with label "X1" and extension ".ssw", "a.X1.ssw" loses ".ssw", then
  // "X1", and the "." now at the end decides.
  path.remove_suffix(extension.size());
  if (!ends_with_ascii_folded(path, label.view())) return false;
  path.remove_suffix(label.length);
  return ends_with_ascii_folded(path, ".");
}

}  // namespace

void write_package_name(NameBuffer& out, NativeView stem, NameSource source, const VariantLabel& label,
                        std::string_view extension, Finding& finding) {
  clear(out);
  finding.name_source = source;
  if (is_content_name(source) && !is_bare_file_name(stem)) {
    finding.no_name = NoNameReason::not_bare_file_name;
  } else if (source == NameSource::path && ends_with_package_suffix(stem, label, extension)) {
    finding.no_name = NoNameReason::already_named;
  } else if (!append(out, stem) || !append_ascii(out, ".") || !append_ascii(out, label.view()) ||
             !append_ascii(out, extension)) {
    // The append that failed may follow others that succeeded, so the partial name is wiped.
    clear(out);
    finding.no_name = NoNameReason::too_long;
  }
}

void refuse_long_stem(NameBuffer& out, NameSource source, Finding& finding) {
  clear(out);
  finding.name_source = source;
  finding.no_name = NoNameReason::too_long;
}

}  // namespace firmname
