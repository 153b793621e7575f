// Included first by each header of code over V (templates on a set's vector
// type): that code belongs in the region an instance file opens with
// instance.h, where it is compiled for the file's own set. No include guard,
// so that every header that includes it is checked.
#if !defined(FIRMNAME_SIMD_REGION)
#error "a header of code over V is for the region of an instance file (base/simd/instance.h)"
#endif
