# The Windows build, made beside the host build: firmname.exe cross-compiled
# with mingw-w64 in <build>/windows, its unit tests run under wine, and the
# host's end-to-end suite and the comparison of both builds run against it.
# Everything shows in the host tree's ctest under names starting "windows.".
include(${CMAKE_CURRENT_LIST_DIR}/sub-build.cmake)

find_program(FIRMNAME_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix DOC "The mingw-w64 C++ compiler")
if(NOT FIRMNAME_MINGW_CXX)
  message(FATAL_ERROR "The Windows build needs mingw-w64 (x86_64-w64-mingw32-g++-posix): "
                      "apt-get install g++-mingw-w64-x86-64-posix, or configure with -DFIRMNAME_WINDOWS_BUILD=OFF")
endif()
# For the check of its AVX2 objects (tests/check_simd_instances.sh).
find_program(FIRMNAME_MINGW_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
find_program(FIRMNAME_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(FIRMNAME_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine DOC "The 64-bit wine loader")
find_program(FIRMNAME_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine DOC "The wine server")
if(BUILD_TESTING AND (NOT EXISTS "${FIRMNAME_WINE}" OR NOT EXISTS "${FIRMNAME_WINESERVER}"))
  message(FATAL_ERROR "The Windows tests need wine (wine64 and wineserver, in /usr/lib/wine on Debian): "
                      "apt-get install wine64, or configure with -DFIRMNAME_WINDOWS_BUILD=OFF")
endif()

set(FIRMNAME_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(FIRMNAME_WINDOWS_EXE ${FIRMNAME_WINDOWS_DIR}/firmname.exe)
# Its test build, with the seam that makes faults (beside it, where the
# end-to-end tests look for it).
set(FIRMNAME_WINDOWS_FAULTY_EXE ${FIRMNAME_WINDOWS_DIR}/firmname_faulty.exe)
set(FIRMNAME_WINE_PREFIX ${FIRMNAME_WINDOWS_DIR}/wineprefix)
# The command that runs a Windows program here, followed by the program.
set(FIRMNAME_WINE_RUN ${PROJECT_SOURCE_DIR}/cmake/run-under-wine.sh ${FIRMNAME_WINE} ${FIRMNAME_WINE_PREFIX})

# Its tests run under wine, through the wrapper, which gives wine a prefix of
# its own in the Windows tree.
string(REPLACE ";" "|" wine_emulator "${FIRMNAME_WINE_RUN}")
firmname_sub_build(firmname_windows
  BINARY_DIR ${FIRMNAME_WINDOWS_DIR}
  TEST_PREFIX windows.
  TEST_LISTS "${FIRMNAME_WINDOWS_DIR}/tests/firmname_unit_tests[1]_tests.cmake"
  BYPRODUCTS ${FIRMNAME_WINDOWS_EXE} ${FIRMNAME_WINDOWS_FAULTY_EXE}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_CROSSCOMPILING_EMULATOR=${wine_emulator}
)

if(BUILD_TESTING)
  # One wine server for the whole test run, so that no run starts one of its
  # own, and none is left behind afterwards.
  # A server still lingering after the build's own wine runs is replaced
  # by a persistent one, which must not hold on to ctest's output pipe.
  add_test(NAME windows.wine_server_start
           COMMAND sh -c "\"$0\" -k 2>/dev/null; \"$0\" -w; exec \"$0\" -p </dev/null >/dev/null 2>&1"
                   ${FIRMNAME_WINESERVER})
  add_test(NAME windows.wine_server_stop
           COMMAND sh -c "\"$0\" -k 2>/dev/null; exec \"$0\" -w" ${FIRMNAME_WINESERVER})
  set_tests_properties(windows.wine_server_start windows.wine_server_stop
                       PROPERTIES ENVIRONMENT WINEPREFIX=${FIRMNAME_WINE_PREFIX})
  set_tests_properties(windows.wine_server_start PROPERTIES FIXTURES_SETUP firmname_wine)
  set_tests_properties(windows.wine_server_stop PROPERTIES FIXTURES_CLEANUP firmname_wine)
endif()
