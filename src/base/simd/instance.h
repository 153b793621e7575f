// The scan kit: each block scan is written once, as a template over the
// kit's vector type V, and compiled once per instruction set.
//
//   V = simd::Scalar (scalar.h), simd::Sse2 (sse2.h) or simd::Avx2 (avx2.h)
//   V::Block        64 content bytes:      V::load(bytes)
//   V::Lanes        a yes or no per byte:  V::equal, in_range, digits,
//                   equal_letter, equal_ignoring_case; combined with & and |
//   V::any(lanes)   whether any is set;    V::mask_of(lanes) the Mask
//   V::equal_16/32  a short compare of two places, as bits
//   mask.h          the arithmetic of Masks (ahead, lanes_below, ...)
//   block_scan.h    searches past blocks, and the lanes of byte pairs
//
// A scan has three parts:
//
//   1. its header declares the template, e.g. in sources/x_scan.h:
//        template <typename V> std::size_t scan_x(Content content, ...);
//   2. its instance file includes every header it needs first, then this
//      one, then defines the template and instantiates it for
//      simd::Instance, the set the file is being compiled for, then closes
//      with instance_end.h, e.g. sources/x_scan.cpp:
//        #include "sources/x_scan.h"
//        #include <array>
//        #include "base/simd/instance.h"
//        namespace { ...helpers, templates over V... }
//        template <typename V> std::size_t scan_x(Content content, ...) {...}
//        template std::size_t scan_x<simd::Instance>(Content, ...);
//        #include "base/simd/instance_end.h"
//      src/CMakeLists.txt lists it with firmname_add_simd_instances, which
//      compiles it once per set.
//   3. its entry point, compiled as usual, calls the chosen set's instance:
//        return simd::pick(scan_x<simd::Scalar>, scan_x<simd::Sse2>,
//                          scan_x<simd::Avx2>)(content, ...);
//
// An instance must not share code with another set's: a function built for
// AVX2 and emitted out of line could be the copy the linker keeps for every
// set, and then run on a processor without AVX2. So every file is compiled
// for the baseline, and only the code between this header and
// instance_end.h is compiled for AVX2 in the AVX2 objects: the kit's AVX2
// type and the templates over V, whose names hold simd::Avx2 and so are
// the AVX2 instance's own. What the file included before (the standard
// headers, the kit's masks, state classes shared by all sets) stays
// baseline code wherever the region instantiates or inlines it, the copy
// any set may keep. So nothing but V-code lies in the region: a header
// that holds both keeps its shared part apart, included before this one.
// The test simd_instances holds each build's AVX2 objects to it. The entry
// points see the instances' declarations only; and an instance file sees
// the other sets' types only declared, so code of another set instantiated
// there by mistake does not compile.
#pragma once

#if !defined(FIRMNAME_SIMD_SET) || !defined(FIRMNAME_SIMD_SET_HEADER)
#error "instance.h is for the instance files that firmname_add_simd_instances compiles once per set"
#endif

#include "base/simd/mask.h"

#if defined(FIRMNAME_SIMD_TARGET_AVX2)
// Its intrinsics carry their own targets: outside the region.
#include <immintrin.h>
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
#endif
#define FIRMNAME_SIMD_REGION

#include FIRMNAME_SIMD_SET_HEADER

namespace firmname::simd {

// The vector type of the set this file is being compiled for.
using Instance = FIRMNAME_SIMD_SET;

}  // namespace firmname::simd
