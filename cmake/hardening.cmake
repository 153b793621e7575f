# Hardening and reproducible builds for the optimised builds, which make the
# packages. Linux takes Debian's build flags (all hardening features: stack
# protector, fortified functions, RELRO with BIND_NOW, PIE), asked of
# dpkg-buildflags where it exists, the same flags where it does not; only
# the optimisation level and the debug information stay the project's own.
# Windows takes what of them mingw-w64 has: the stack protector (its
# library linked in statically, as the rest of the run-time), and the PE
# flags for ASLR and DEP.
#
# For packages that are the same bytes whatever folder they are built in,
# the source and build folders are mapped out of every path the compiler
# writes, and the .exe gets no link time stamp.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  return()  # _FORTIFY_SOURCE needs the optimiser, and warns (an error) without it
endif()

# The build folder lies in the source folder: GCC takes the last map that
# matches, so the build folder's comes last.
# (C++ only: the Windows version resource goes through windres.)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                    "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")

if(WIN32)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong>)
  add_link_options(-fstack-protector-strong
                   LINKER:--dynamicbase LINKER:--nxcompat LINKER:--high-entropy-va
                   LINKER:--no-insert-timestamp)
  return()
endif()

set(FIRMNAME_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
set(FIRMNAME_HARDENING_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
set(FIRMNAME_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
find_program(FIRMNAME_DPKG_BUILDFLAGS dpkg-buildflags)
if(FIRMNAME_DPKG_BUILDFLAGS)
  foreach(kind IN ITEMS CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${FIRMNAME_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      continue()  # keep the fallback
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Not theirs: the optimisation level and debug information, and the
    # prefix map of the folder dpkg-buildflags was run in (the maps above
    # cover the folders of the build).
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set(FIRMNAME_HARDENING_${kind} ${flags})
  endforeach()
endif()
add_compile_options(${FIRMNAME_HARDENING_CXXFLAGS} ${FIRMNAME_HARDENING_CPPFLAGS})
add_link_options(${FIRMNAME_HARDENING_LDFLAGS})
# PIE: the compiler's default on Debian, asked for all the same.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
