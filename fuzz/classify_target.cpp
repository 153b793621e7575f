// Fuzz target: the whole recognition chain on one content, as the driver
// calls it. The input is the content, exactly as large as libFuzzer made
// it, so any read past its end lands outside the allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "recognition/chain.h"

namespace {

const firmname::platform::NativeChar kSourcePath[] = {'d', 'i', 'r', '/', 'f', 'u', 'z', 'z', 'e', 'd', 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace firmname;
  NameBuffer out;
  Finding finding;
  classify_content(Content{data, size}, NativeView{kSourcePath}, out, finding);
  // Whatever the content, the name is whole, terminated and within bounds.
  if (out.length >= out.units.size() || out.units[out.length] != 0 || out.wide_length > NameBuffer::kMaxWideLength) {
    std::abort();
  }
  return 0;
}
