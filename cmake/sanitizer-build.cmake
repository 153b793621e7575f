# The sanitizer build, made beside the host build: the whole project and
# its tests built with clang, AddressSanitizer and UBSan in <build>/sanitizer,
# its unit and end-to-end tests run against the sanitizer-built firmname, and
# each libFuzzer target run for a bounded time. Everything shows in the host
# tree's ctest under names starting "asan.". Beside it the engine's threads
# run under ThreadSanitizer in <build>/thread-sanitizer, which builds only
# their tests ("tsan.").
include(${CMAKE_CURRENT_LIST_DIR}/sub-build.cmake)

find_program(FIRMNAME_CLANG_CXX NAMES clang++-14 clang++ DOC "clang++ for the sanitizer build")
set(probe_dir ${CMAKE_BINARY_DIR}/sanitizer-probe)
set(probe_ok FALSE)
if(FIRMNAME_CLANG_CXX)
  # The runtimes come in a package of their own: link a fuzz target to be sure.
  file(WRITE ${probe_dir}/probe.cpp
       "#include <cstddef>\n#include <cstdint>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${FIRMNAME_CLANG_CXX} -fsanitize=fuzzer,address,undefined
                          ${probe_dir}/probe.cpp -o ${probe_dir}/probe
                  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_VARIABLE probe_error)
  if(probe_result EQUAL 0)
    set(probe_ok TRUE)
  endif()
endif()
if(NOT probe_ok)
  message(FATAL_ERROR "The sanitizer build needs clang 14 with its sanitizer and libFuzzer runtimes "
                      "(found: '${FIRMNAME_CLANG_CXX}'; ${probe_error}): "
                      "apt-get install clang libclang-rt-14-dev, or configure with -DFIRMNAME_SANITIZER_BUILD=OFF")
endif()

set(FIRMNAME_SANITIZER_DIR ${CMAKE_BINARY_DIR}/sanitizer)
firmname_sub_build(firmname_sanitizer
  BINARY_DIR ${FIRMNAME_SANITIZER_DIR}
  TEST_PREFIX asan.
  TEST_LISTS
    "${FIRMNAME_SANITIZER_DIR}/tests/firmname_unit_tests[1]_tests.cmake"
    "${FIRMNAME_SANITIZER_DIR}/tests/firmname_e2e_tests[1]_tests.cmake"
    "${FIRMNAME_SANITIZER_DIR}/fuzz/fuzz_tests.cmake"
  CMAKE_ARGS
    -DCMAKE_CXX_COMPILER=${FIRMNAME_CLANG_CXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DFIRMNAME_SANITIZE=ON
    -DFIRMNAME_CHECKS=ON
    -DFIRMNAME_BENCHMARKS=OFF
    -DFIRMNAME_TEST_PREFIX=asan.
)

set(FIRMNAME_THREAD_SANITIZER_DIR ${CMAKE_BINARY_DIR}/thread-sanitizer)
firmname_sub_build(firmname_thread_sanitizer
  BINARY_DIR ${FIRMNAME_THREAD_SANITIZER_DIR}
  TEST_PREFIX tsan.
  TARGETS firmname_engine_tests
  TEST_LISTS "${FIRMNAME_THREAD_SANITIZER_DIR}/tests/firmname_engine_tests[1]_tests.cmake"
  CMAKE_ARGS
    -DCMAKE_CXX_COMPILER=${FIRMNAME_CLANG_CXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DFIRMNAME_SANITIZE_THREADS=ON
    -DFIRMNAME_BENCHMARKS=OFF
    -DFIRMNAME_TEST_PREFIX=tsan.
)
