#include "sources/descriptor.h"

#include <array>
#include <cstring>

#include "base/check.h"
#include "base/simd/dispatch.h"
#include "base/simd/mask.h"
#include "sources/descriptor_scan.h"

namespace firmname {

using namespace descriptor;

DescriptorSearch start_descriptor_search(Content content, std::size_t from) {
  FIRMNAME_CHECK(from % simd::kBlockSize == 0);
  DescriptorSearch search;
  search.content = content;
  search.next = from;
  return search;
}

bool continue_descriptor_search(DescriptorSearch& search, std::size_t end) {
  return simd::pick(scan_descriptor_blocks<simd::Scalar>, scan_descriptor_blocks<simd::Sse2>,
                    scan_descriptor_blocks<simd::Avx2>)(search, end);
}

void write_descriptor_name(const DescriptorSearch& search, NameBuffer& out) {
  clear(out);
  if (search.missing != 0) return;
  // phone_revision_number_language: at most 4 * 31 + 3 bytes.
  std::array<std::uint8_t, kFieldCount * kDescriptorTextMax + kFieldCount - 1> name{};
  std::size_t length = 0;
  for (const Field f : {kPhone, kRevision, kNumber, kLanguage}) {
    if (length != 0) name[length++] = '_';
    const DescriptorField& field = search.fields[f];
    std::memcpy(name.data() + length, field.text.data(), field.length);
    length += field.length;
  }
  if (!append_ansi(out, {name.data(), length})) clear(out);
}

void read_descriptor_name(Content content, NameBuffer& out) {
  DescriptorSearch search = start_descriptor_search(content);
  continue_descriptor_search(search, content.size());
  write_descriptor_name(search, out);
}

}  // namespace firmname
