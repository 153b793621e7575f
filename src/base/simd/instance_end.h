// Closes the region an instance file opened with instance.h: what follows
// is compiled for the baseline again.
#pragma once

#if !defined(FIRMNAME_SIMD_REGION)
#error "instance_end.h closes the region of base/simd/instance.h"
#endif
#undef FIRMNAME_SIMD_REGION

#if defined(FIRMNAME_SIMD_TARGET_AVX2)
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
