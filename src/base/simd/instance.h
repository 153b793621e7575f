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
//   2. its instance file defines it and instantiates it for simd::Instance,
//      the set the file is being compiled for, e.g. sources/x_scan.cpp:
//        #include "base/simd/instance.h"
//        namespace { ...helpers, templates over V... }
//        template <typename V> std::size_t scan_x(Content content, ...) {...}
//        template std::size_t scan_x<simd::Instance>(Content, ...);
//      src/CMakeLists.txt lists it with firmname_add_simd_instances, which
//      compiles it once per set, the AVX2 one with -mavx2 -mbmi -mbmi2
//      -mpopcnt.
//   3. its entry point, compiled as usual, calls the chosen set's instance:
//        return simd::pick(scan_x<simd::Scalar>, scan_x<simd::Sse2>,
//                          scan_x<simd::Avx2>)(content, ...);
//
// An instance must not share code with another set's: one built with the
// AVX2 flags and emitted out of line could be the copy the linker keeps
// for every set, and then run on a processor without AVX2. So each
// instance lives in a namespace of its own: its helpers in the instance
// file's unnamed namespace (each set's object has its own copies), its
// templates named by V (simd::Avx2 is part of their names), and the kit's
// functions are always inlined. The entry points include none of the
// instance files' code, only the declarations; and an instance file sees
// the other sets' types only declared, so code of another set instantiated
// there by mistake does not compile.
#pragma once

#if !defined(FIRMNAME_SIMD_SET) || !defined(FIRMNAME_SIMD_SET_HEADER)
#error "instance.h is for the instance files that firmname_add_simd_instances compiles once per set"
#endif

#include FIRMNAME_SIMD_SET_HEADER

namespace firmname::simd {

// The vector type of the set this file is being compiled for.
using Instance = FIRMNAME_SIMD_SET;

}  // namespace firmname::simd
