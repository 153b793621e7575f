#include "recognition/script.h"

#include <string_view>

#include "base/simd/dispatch.h"
#include "recognition/script_scan.h"
#include "recognition/suffix_name.h"

namespace firmname {

namespace {

constexpr std::string_view kKeyword = "begin;";

std::size_t end_of_comment_lines(Content content) {
  return simd::pick(skip_comment_lines<simd::Scalar>, skip_comment_lines<simd::Sse2>,
                    skip_comment_lines<simd::Avx2>)(content);
}

}  // namespace

bool detect_script(Content content, NativeView source_path, NameBuffer& out, Finding& finding) {
  if (content.empty()) return false;
  const std::size_t keyword = end_of_comment_lines(content);
  // At least one byte must follow the keyword.
  if (!bytes_at(content, keyword, kKeyword) || content.size() - keyword <= kKeyword.size()) return false;
  finding.kind = FileKind::script;
  name_with_suffix(out, source_path, ".txt", finding);
  return true;
}

bool script_decided_by(Content head) {
  // The first line start without ";" depends only on that byte and the one
  // before it, so one found in the head is where a longer content's comment
  // lines end too; none found, they may go on past the head.
  const std::size_t keyword = end_of_comment_lines(head);
  return keyword < head.size() && head.size() - keyword > kKeyword.size();
}

}  // namespace firmname
