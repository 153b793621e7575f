// Which instruction set the scans run in: chosen once, at the first scan,
// from what the processor has, and the one place that knows it. The build
// is for x86-64: AVX2 with BMI1, BMI2 and POPCNT where the processor has
// them, else SSE2, which every x86-64 processor has. The scalar set is the
// reference the others are tested against (choose), and the one a
// processor without SSE2 would take. A scan's entry point calls its
// instance for that set through pick (instance.h tells how a scan is
// written once and compiled for each set).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace firmname::simd {

enum class Set : std::uint8_t { scalar, sse2, avx2 };
inline constexpr std::array<Set, 3> kSets = {Set::scalar, Set::sse2, Set::avx2};

std::string_view name_of(Set set);

// Whether the processor can run the instances of `set`.
bool processor_has(Set set);

// The set the scans run in.
Set chosen();

// From now on the scans run in `set`, which the processor has: for the
// tests and the fuzz targets, which hold every set to the same references.
void choose(Set set);

// The kit's vector types (scalar.h, sse2.h, avx2.h), which a scan's entry
// point names only to pick its instance.
struct Scalar;
struct Sse2;
struct Avx2;

// Of one scan's instances, the one for the chosen set.
template <typename Function>
Function pick(Function scalar, Function sse2, Function avx2) {
  switch (chosen()) {
    case Set::avx2:
      return avx2;
    case Set::sse2:
      return sse2;
    case Set::scalar:
      break;
  }
  return scalar;
}

}  // namespace firmname::simd
