#include "recognition/chain.h"

#include "package/archive_rules.h"
#include "package/header.h"
#include "package/image_rule.h"
#include "package/timestamp_rules.h"
#include "recognition/script.h"
#include "recognition/suffix_name.h"

namespace firmname {

namespace {

constexpr std::string_view kCompressedSwf = "CWS";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kZipLocalHeader = "PK\x03\x04";

// The extensions of formats built on ZIP: office documents, e-books, Java
// and Android packages, app, extension and library packages, Windows app
// packages, map and 3D printing files, XPS documents and comic book
// archives. A ZIP whose path ends with one of them keeps its name.
constexpr std::string_view kZipBasedExtensions[] = {
    ".docx", ".docm",  ".dotx", ".xlsx", ".xlsm", ".xltx", ".pptx", ".pptm", ".potx", ".ppsx", ".odt", ".ods",
    ".odp",  ".odg",   ".epub", ".jar",  ".war",  ".ear",  ".apk",  ".aab",  ".aar",  ".ipa",  ".xpi", ".crx",
    ".whl",  ".nupkg", ".vsix", ".appx", ".msix", ".kmz",  ".3mf",  ".xps",  ".oxps", ".cbz",
};

}  // namespace

bool classify_content(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  finding = Finding{};
  if (bytes_at(content, 0, kCompressedSwf)) {
    finding.kind = FileKind::swf;
    name_with_suffix(out, source_path, ".swf", finding);
    return true;
  }
  if (detect_script(content, source_path, out, finding)) return true;
  if (bytes_at(content, 0, kUtf8ByteOrderMark)) {
    finding.kind = FileKind::utf8_text;
    finding.no_name = NoNameReason::utf8_text;
    clear(out);  // A UTF-8 text: known, and left as it is.
    return true;
  }
  if (bytes_at(content, 0, kZipLocalHeader)) {
    finding.kind = FileKind::zip;
    name_with_suffix(out, source_path, ".zip", finding, kZipBasedExtensions);
    return true;
  }
  // The package rules, each family B rule before its family A counterpart;
  // images, which both families have, last.
  if (rule_timestamp_b(content, source_path, out, finding)) return true;
  if (rule_archive_b(content, source_path, out, finding)) return true;
  if (rule_timestamp_a(content, source_path, out, finding)) return true;
  if (rule_archive_a(content, source_path, out, finding)) return true;
  if (rule_image(content, source_path, out, finding)) return true;
  return false;
}

bool content_needs_more(Content head, std::uint64_t size) {
  if (head.size() >= size) return false;
  // A head that decides the script text is long enough to decide the other
  // plain signatures too; after them, only the package rules read further,
  // and every one of them wants the package magic first.
  return !script_decided_by(head) || has_package_magic(head);
}

}  // namespace firmname
