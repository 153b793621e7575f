#include "recognition/script.h"

#include "base/simd/dispatch.h"
#include "recognition/script_scan.h"
#include "recognition/suffix_name.h"

namespace firmname {

bool detect_script(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (content.empty()) return false;
  const std::size_t keyword = simd::pick(skip_comment_lines<simd::Scalar>, skip_comment_lines<simd::Sse2>,
                                         skip_comment_lines<simd::Avx2>)(content);
  // At least one byte must follow the keyword.
  if (!bytes_at(content, keyword, "begin;") || content.size() - keyword <= 6) return false;
  finding.kind = FileKind::script;
  name_with_suffix(out, source_path, ".txt", finding);
  return true;
}

}  // namespace firmname
