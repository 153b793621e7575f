# Release packages. For Windows a ZIP: firmname.exe, the drop helper
# firmname-drop.cmd, LICENSE.txt, a short user guide as README.txt and an
# example model table. For Linux a .deb:
# /usr/bin/firmname, its manual page, and in /usr/share/doc/firmname the
# Debian copyright and changelog, the README, LICENSE and the example model
# table. The version is the project's; the Debian revision and the release
# date are those of the changelog's latest entry.
set(FIRMNAME_EXAMPLE_TABLE ${PROJECT_SOURCE_DIR}/doc/models.ini)

set(FIRMNAME_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
# "firmname (VERSION-REVISION) ..." and " -- NAME <ADDRESS>  DATE" of
# the latest entry.
file(STRINGS ${FIRMNAME_CHANGELOG} changelog_heading LIMIT_COUNT 1)
if(NOT changelog_heading MATCHES "^firmname \\(([^()]+)-([0-9]+)\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the first line is no entry heading: ${changelog_heading}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog: the latest entry is for ${CMAKE_MATCH_1}, "
                      "the project is ${PROJECT_VERSION}: add an entry for it")
endif()
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_2})
file(STRINGS ${FIRMNAME_CHANGELOG} changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT changelog_trailer MATCHES "^ -- (.+>)  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9][0-9][0-9])$")
  message(FATAL_ERROR "packaging/debian/changelog: the latest entry has no trailer line")
endif()
set(FIRMNAME_PACKAGE_MAINTAINER ${CMAKE_MATCH_1})
set(day ${CMAKE_MATCH_2})
set(year ${CMAKE_MATCH_4})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_3} month)
math(EXPR month "${month} + 1")
# The entry's time as seconds since 1970 (days from the civil date), the
# packages' time unless SOURCE_DATE_EPOCH says otherwise.
# (The year counted from March, so that the leap day ends it.)
if(month GREATER 2)
  set(shifted_year ${year})
  math(EXPR shifted_month "${month} - 3")
else()
  math(EXPR shifted_year "${year} - 1")
  math(EXPR shifted_month "${month} + 9")
endif()
math(EXPR day_of_year "(153 * ${shifted_month} + 2) / 5 + ${day} - 1")
math(EXPR era_year "${shifted_year} % 400")
math(EXPR days "${shifted_year} / 400 * 146097 + ${era_year} * 365 + ${era_year} / 4 - ${era_year} / 100 + ${day_of_year} - 719468")
math(EXPR zone "${CMAKE_MATCH_8}1 * (${CMAKE_MATCH_9} / 100 * 3600 + ${CMAKE_MATCH_9} % 100 * 60)")
math(EXPR FIRMNAME_CHANGELOG_EPOCH
     "${days} * 86400 + ${CMAKE_MATCH_5} * 3600 + ${CMAKE_MATCH_6} * 60 + ${CMAKE_MATCH_7} - ${zone}")
foreach(number IN ITEMS day month)
  if(${number} LESS 10)
    set(${number} 0${${number}})
  endif()
endforeach()
set(FIRMNAME_RELEASE_DATE "${year}-${month}-${day}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CPACK_FIRMNAME_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  set(CPACK_FIRMNAME_SOURCE_DATE_EPOCH ${FIRMNAME_CHANGELOG_EPOCH})
endif()
# Each package made again from its staged files, reproducibly.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible-package.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The text files with CRLF line ends, as Windows' editors expect them
  # (the drop helper has them in the source already).
  configure_file(${PROJECT_SOURCE_DIR}/doc/windows-guide.txt ${PROJECT_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${FIRMNAME_EXAMPLE_TABLE} ${PROJECT_BINARY_DIR}/examples/models.ini @ONLY NEWLINE_STYLE CRLF)
  # Stripped as it is linked: strip would write its own time into the
  # program's header (so CPACK_STRIP_FILES is for the .deb alone).
  target_link_options(firmname PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
  install(TARGETS firmname RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/firmname-drop.cmd DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/examples/models.ini DESTINATION examples)
else()
  set(debian ${PROJECT_SOURCE_DIR}/packaging/debian)
  set(doc_destination share/doc/firmname)

  # The licence in the Debian copyright file: LICENSE below its heading
  # and copyright line, indented, blank lines written " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  list(SUBLIST license_lines 3 -1 license_lines)
  set(FIRMNAME_LICENSE_TEXT "")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND FIRMNAME_LICENSE_TEXT " ${line}\n")
  endforeach()
  configure_file(${debian}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/firmname.1.in ${PROJECT_BINARY_DIR}/firmname.1 @ONLY)

  # Manual page, changelog and README compressed as Debian wants them:
  # gzip -9, without a time stamp.
  find_program(FIRMNAME_GZIP gzip REQUIRED)
  set(compressed "")
  foreach(pair IN ITEMS "${PROJECT_BINARY_DIR}/firmname.1|firmname.1.gz"
                        "${debian}/changelog|changelog.Debian.gz"
                        "${PROJECT_SOURCE_DIR}/README.md|README.md.gz")
    string(REPLACE "|" ";" pair ${pair})
    list(GET pair 0 source)
    list(GET pair 1 target)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${target}
                       COMMAND ${FIRMNAME_GZIP} -9nc ${source} > ${PROJECT_BINARY_DIR}/${target}
                       DEPENDS ${source} VERBATIM)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${target})
  endforeach()
  add_custom_target(firmname_documents ALL DEPENDS ${compressed})

  install(TARGETS firmname RUNTIME DESTINATION bin)
  install(FILES ${PROJECT_BINARY_DIR}/firmname.1.gz DESTINATION share/man/man1)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
                ${PROJECT_BINARY_DIR}/README.md.gz ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${doc_destination})
  install(FILES ${FIRMNAME_EXAMPLE_TABLE} DESTINATION ${doc_destination}/examples)
  install(FILES ${debian}/lintian-overrides DESTINATION share/lintian/overrides RENAME firmname)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/firmname.bash
          DESTINATION share/bash-completion/completions RENAME firmname)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/_firmname DESTINATION share/zsh/vendor-completions)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/firmname.fish DESTINATION share/fish/vendor_completions.d)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FIRMNAME_PACKAGE_MAINTAINER})
  # The extended description, in lines of at most 80 characters.
  string(CONCAT CPACK_PACKAGE_DESCRIPTION
         "firmname reads a file whole, recognises what it is and renames it after\n"
         "its content. Phone firmware packages are named by their timestamp, their\n"
         "descriptor or their revision strings, followed by a label of platform,\n"
         "CID and colour; compressed SWF movies, script texts and ZIP archives get\n"
         "their extension. It never replaces an existing file, moves across file\n"
         "systems all or nothing, and leaves a file that already has its name alone.")
  # Directories as Debian has them, whatever the umask of the build.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# The tests package a built tree while other tests run its programs: making
# a package must not start a build of the tree then.
if(BUILD_TESTING)
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
endif()

# The release: the .deb and the Windows ZIP, with SHA256SUMS for both, in one
# folder (the dist preset).
if(FIRMNAME_WINDOWS_BUILD AND NOT WIN32)
  set(FIRMNAME_DIST_DIR ${PROJECT_BINARY_DIR}/dist CACHE PATH "Where the dist target leaves the packages")
  add_custom_target(firmname_dist
    COMMAND ${CMAKE_COMMAND} "-DCONFIGS=${PROJECT_BINARY_DIR}/CPackConfig.cmake|${FIRMNAME_WINDOWS_DIR}/CPackConfig.cmake"
            -DWORK=${PROJECT_BINARY_DIR}/dist-packages -DDIST=${FIRMNAME_DIST_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/dist.cmake
    VERBATIM)
  add_dependencies(firmname_dist firmname firmname_documents firmname_windows)
endif()

set(CPACK_PACKAGE_NAME firmname)
set(CPACK_PACKAGE_VENDOR "the firmname authors")
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
include(CPack)
