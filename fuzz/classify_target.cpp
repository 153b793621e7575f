// Fuzz target: the whole recognition chain on one content, as the driver
// calls it. The input is the content, exactly as large as libFuzzer made
// it, so any read past its end lands outside the allocation. Each input
// runs in one of the instruction sets the processor has, by its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "input_set.h"
#include "recognition/chain.h"

namespace {

const firmname::platform::NativeChar kSourcePath[] = {'d', 'i', 'r', '/', 'f', 'u', 'z', 'z', 'e', 'd', 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace firmname;
  test::choose_set_for_input(size);
  NameBuffer out;
  Finding finding;
  classify_content(Content{data, size}, NativeView{kSourcePath}, out, finding);
  // Whatever the content, the name is whole, terminated and within bounds.
  if (out.length >= out.units.size() || out.units[out.length] != 0 || out.wide_length > NameBuffer::kMaxWideLength) {
    std::abort();
  }
  return 0;
}
