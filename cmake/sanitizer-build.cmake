# The sanitizer build, made beside the host build: the whole project and
# its tests built with clang, AddressSanitizer and UBSan in <build>/sanitizer,
# its unit and end-to-end tests run against the sanitizer-built firmname, and
# each libFuzzer target run for a bounded time. Everything shows in the host
# tree's ctest under names starting "asan.".
include(ExternalProject)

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

ExternalProject_Add(firmname_sanitizer
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FIRMNAME_SANITIZER_DIR}
  CMAKE_ARGS
    -DCMAKE_CXX_COMPILER=${FIRMNAME_CLANG_CXX}
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DBUILD_TESTING=${BUILD_TESTING}
    -DFIRMNAME_WERROR=${FIRMNAME_WERROR}
    -DFIRMNAME_WINDOWS_BUILD=OFF
    -DFIRMNAME_SANITIZER_BUILD=OFF
    -DFIRMNAME_SANITIZE=ON
    -DFIRMNAME_BENCHMARKS=OFF
    -DFIRMNAME_TEST_PREFIX=asan.
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON  # its own build decides what is out of date
  USES_TERMINAL_BUILD ON
)

if(BUILD_TESTING)
  # The tests of the sanitizer tree, as that tree's own build listed them.
  set(listed_tests
      "${FIRMNAME_SANITIZER_DIR}/tests/firmname_unit_tests[1]_tests.cmake"
      "${FIRMNAME_SANITIZER_DIR}/tests/firmname_e2e_tests[1]_tests.cmake"
      "${FIRMNAME_SANITIZER_DIR}/fuzz/fuzz_tests.cmake")
  set(include_script "")
  foreach(listed IN LISTS listed_tests)
    get_filename_component(name ${listed} NAME_WE)
    string(APPEND include_script
"if(EXISTS [==[${listed}]==])
  include([==[${listed}]==])
else()
  add_test(asan.${name}_not_built [==[${CMAKE_COMMAND}]==] -E false)
endif()
")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer_tests.cmake "${include_script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/sanitizer_tests.cmake)
endif()
