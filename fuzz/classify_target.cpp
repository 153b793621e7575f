// Fuzz target: the whole recognition chain on one content, as the driver
// calls it. The input is the content, exactly as large as libFuzzer made
// it, so any read past its end lands outside the allocation. A head of it
// that content_needs_more finds enough must be classified as the whole. Each
// input runs in one of the instruction sets the processor has, by its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "input_set.h"
#include "recognition/chain.h"

namespace {

const firmname::platform::NativeChar kSourcePath[] = {'d', 'i', 'r', '/', 'f', 'u', 'z', 'z', 'e', 'd', 0};

bool same_finding(const firmname::Finding& a, const firmname::Finding& b) {
  return a.kind == b.kind && a.family == b.family && a.platform == b.platform && a.cid == b.cid &&
         a.label.view() == b.label.view() && a.name_source == b.name_source && a.no_name == b.no_name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace firmname;
  test::choose_set_for_input(size);
  NameBuffer out;
  Finding finding;
  const bool recognised = classify_content(Content{data, size}, NativeView{kSourcePath}, out, finding);
  // Whatever the content, the name is whole, terminated and within bounds.
  if (out.length >= out.units.size() || out.units[out.length] != 0 || out.wide_length > NameBuffer::kMaxWideLength) {
    std::abort();
  }
  // Heads of several lengths, the last byte choosing one of them; each is
  // copied to an allocation of its own, so that a read past it is caught.
  const std::size_t heads[] = {size / 2, size - size / 8, size == 0 ? 0 : data[size - 1] % size};
  for (const std::size_t length : heads) {
    if (content_needs_more(Content{data, length}, size)) continue;
    auto* const head = static_cast<std::uint8_t*>(std::malloc(length == 0 ? 1 : length));
    if (head == nullptr) return 0;
    if (length != 0) std::memcpy(head, data, length);
    NameBuffer head_out;
    Finding head_finding;
    const bool head_recognised =
        classify_content(Content{head, length}, NativeView{kSourcePath}, head_out, head_finding);
    std::free(head);
    if (head_recognised != recognised || text_of(head_out) != text_of(out) || !same_finding(head_finding, finding)) {
      std::abort();
    }
  }
  return 0;
}
