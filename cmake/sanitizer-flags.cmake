# This tree is the sanitizer build: every program, the tool and its tests
# alike, runs with AddressSanitizer and UBSan, and any report ends the run
# with a failure. The fuzz targets add libFuzzer on top (fuzz/).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "FIRMNAME_SANITIZE needs clang (the fuzz targets use libFuzzer): "
                      "configure with -DCMAKE_CXX_COMPILER=clang++-14")
endif()
set(FIRMNAME_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# Coverage for libFuzzer in all code under test, so that the fuzz targets
# link the very libraries the tests use.
add_compile_options(${FIRMNAME_SANITIZER_FLAGS} -fsanitize=fuzzer-no-link)
add_link_options(${FIRMNAME_SANITIZER_FLAGS})
