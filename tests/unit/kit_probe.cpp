// Compiled once per set (base/simd/instance.h).
#include "kit_probe.h"

#include "base/simd/instance.h"

namespace firmname::test {

template <typename V>
KitProbe kit_probe() {
  // The lambdas fill KitProbe by position, so their order must be that of its fields. Several
  // fields share a type, such as equal_in_both and equal_in_either, and swapping those would still
  // compile. Capturing nothing lets each lambda convert to a plain function pointer.
  return {
      [](const std::uint8_t* a, std::uint8_t value) { return V::mask_of(V::equal(V::load(a), value)); },
      [](const std::uint8_t* a, std::uint8_t low, std::uint8_t high) {
        return V::mask_of(V::in_range(V::load(a), low, high));
      },
      [](const std::uint8_t* a) { return V::mask_of(V::digits(V::load(a))); },
      [](const std::uint8_t* a, std::uint8_t lower) { return V::mask_of(V::equal_letter(V::load(a), lower)); },
      [](const std::uint8_t* a, const std::uint8_t* b) {
        return V::mask_of(V::equal_ignoring_case(V::load(a), V::load(b)));
      },
      [](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t value) {
        // The & joins the lanes before mask_of, so the set's own operator is exercised, not the
        // one on masks.
        return V::mask_of(V::equal(V::load(a), value) & V::equal(V::load(b), value));
      },
      [](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t value) {
        return V::mask_of(V::equal(V::load(a), value) | V::equal(V::load(b), value));
      },
      [](const std::uint8_t* a, std::uint8_t value) { return V::any(V::equal(V::load(a), value)); },
      [](const std::uint8_t* a, const std::uint8_t* b) { return V::equal_16(a, b); },
      [](const std::uint8_t* a, const std::uint8_t* b) { return V::equal_32(a, b); },
  };
}

// The header only declares the template, so callers link to this explicit instance.
template KitProbe kit_probe<simd::Instance>();

}  // namespace firmname::test

#include "base/simd/instance_end.h"
