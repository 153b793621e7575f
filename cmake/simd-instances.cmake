# A block scan is written once, as a template over the scan kit's vector
# type, in an instance file (base/simd/instance.h). Each instance file of a
# target is compiled once per instruction set, into an object library of its
# own with simd::Instance the set's type. Every object is compiled for the
# baseline; in the AVX2 ones the file's region of code over V
# (base/simd/instance.h) is compiled for AVX2 and the bit instructions that
# came with it, which run only where the processor has them all
# (base/simd/dispatch.cpp).
function(firmname_add_simd_instances target)
  set(type_scalar Scalar)
  set(type_sse2 Sse2)
  set(type_avx2 Avx2)
  set(definitions_avx2 FIRMNAME_SIMD_TARGET_AVX2)
  if(MINGW)
    # Windows keeps the stack aligned to 16 bytes only, and the compiler
    # may spill a 32-byte vector there with an aligned move: the assembler
    # makes every such move an unaligned one.
    set(flags_avx2 -Wa,-muse-unaligned-vector-move)
  endif()
  foreach(set scalar sse2 avx2)
    set(objects ${target}_${set})
    add_library(${objects} OBJECT ${ARGN})
    target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_compile_definitions(${objects} PRIVATE FIRMNAME_SIMD_SET=${type_${set}}
                                                  FIRMNAME_SIMD_SET_HEADER="base/simd/${set}.h"
                                                  ${definitions_${set}})
    target_compile_options(${objects} PRIVATE ${flags_${set}})
    target_link_libraries(${objects} PRIVATE firmname_warnings)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
endfunction()
