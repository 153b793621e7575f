# Run by CPack after it has made a package (CPACK_POST_BUILD_SCRIPTS): makes
# the package again from the staged files, so that it is the same bytes
# whatever folder, time, user and umask it was made with. CPack's own
# archives hold the files' times, the build's time, and in a ZIP the user's
# IDs.
#
# Every staged file and folder gets the time CPACK_FIRMNAME_SOURCE_DATE_EPOCH
# and the mode u=rw(x),go=r(x); then the .deb is made by dpkg-deb, owned by
# root, and the ZIP by zip, without extra fields, its entries in byte order.
set(epoch ${CPACK_FIRMNAME_SOURCE_DATE_EPOCH})
set(staged ${CPACK_TEMPORARY_DIRECTORY})
if(NOT epoch OR NOT IS_DIRECTORY "${staged}")
  message(FATAL_ERROR "reproducible-package.cmake: no time (${epoch}) or no staged files (${staged})")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "reproducible-package.cmake: failed (${result}): ${ARGN}")
  endif()
endfunction()

set(tree ${CPACK_TOPLEVEL_DIRECTORY}/reproducible)
file(REMOVE_RECURSE ${tree})
list(GET CPACK_PACKAGE_FILES 0 package)
if(CPACK_GENERATOR STREQUAL "DEB")
  # CPack stages the control files beside the tree.
  file(MAKE_DIRECTORY ${tree}/DEBIAN)
  file(COPY ${staged}/usr DESTINATION ${tree})
  file(COPY ${staged}/control ${staged}/md5sums DESTINATION ${tree}/DEBIAN)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  file(COPY ${staged}/ DESTINATION ${tree})
else()
  message(FATAL_ERROR "reproducible-package.cmake: no way to make a ${CPACK_GENERATOR} package")
endif()

run(chmod -R u=rwX,go=rX ${tree})
run(find ${tree} -exec touch -h -d @${epoch} {} +)
file(REMOVE ${package})
if(CPACK_GENERATOR STREQUAL "DEB")
  # dpkg-deb sorts the entries and takes SOURCE_DATE_EPOCH for its own
  # member times.
  run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
      dpkg-deb --root-owner-group -Zxz --build ${tree} ${package})
else()
  file(GLOB_RECURSE entries RELATIVE ${tree} LIST_DIRECTORIES false ${tree}/*)
  list(SORT entries)
  # zip writes the files' times in local time: UTC, whatever the machine's.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -D -q -9 ${package} ${entries}
                  WORKING_DIRECTORY ${tree} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "reproducible-package.cmake: zip failed (${result}); Debian: apt-get install zip")
  endif()
endif()
