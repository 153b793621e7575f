# A second build of this project made beside the host build (the Windows and
# the sanitizer builds), and its tests in the host tree's ctest.
#
#   firmname_sub_build(NAME BINARY_DIR dir TEST_PREFIX prefix [TARGETS target...]
#                      [TEST_LISTS file...] [BYPRODUCTS file...] [CMAKE_ARGS arg...])
#
# TARGETS, when given, are all the sub-build builds (else everything).
# TEST_LISTS are the test-list files the sub-build's own ctest reads (for
# example what gtest_discover_tests writes); each is included by the host
# tree, or stands as one failing test while the sub-build has not made it.
# A list in CMAKE_ARGS is written with "|" between its elements.
include(ExternalProject)

function(firmname_sub_build name)
  cmake_parse_arguments(PARSE_ARGV 1 SUB "" "BINARY_DIR;TEST_PREFIX" "TARGETS;TEST_LISTS;BYPRODUCTS;CMAKE_ARGS")
  set(build_command "")
  if(SUB_TARGETS)
    set(build_command BUILD_COMMAND ${CMAKE_COMMAND} --build ${SUB_BINARY_DIR} --target ${SUB_TARGETS})
  endif()
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${SUB_BINARY_DIR}
    LIST_SEPARATOR |
    CMAKE_ARGS
      -DBUILD_TESTING=${BUILD_TESTING}
      -DFIRMNAME_WERROR=${FIRMNAME_WERROR}
      -DFIRMNAME_WINDOWS_BUILD=OFF
      -DFIRMNAME_SANITIZER_BUILD=OFF
      ${SUB_CMAKE_ARGS}
    ${build_command}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON  # its own build decides what is out of date
    BUILD_BYPRODUCTS ${SUB_BYPRODUCTS}
    USES_TERMINAL_BUILD ON
  )
  if(NOT BUILD_TESTING OR NOT SUB_TEST_LISTS)
    return()
  endif()
  set(script "")
  foreach(listed IN LISTS SUB_TEST_LISTS)
    get_filename_component(list_name ${listed} NAME_WE)
    string(APPEND script
"if(EXISTS [==[${listed}]==])
  include([==[${listed}]==])
else()
  add_test([==[${SUB_TEST_PREFIX}${list_name}_not_built]==] [==[${CMAKE_COMMAND}]==] -E false)
endif()
")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/${name}_tests.cmake "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/${name}_tests.cmake)
endfunction()
