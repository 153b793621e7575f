# Release packages: a ZIP with firmname.exe and README.md for Windows, a
# .deb that installs /usr/bin/firmname for Linux. The model table is looked
# for beside the executable, there as here.
if(WIN32)
  set(FIRMNAME_PROGRAM_DESTINATION .)
  set(FIRMNAME_DOC_DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(FIRMNAME_PROGRAM_DESTINATION bin)
  set(FIRMNAME_DOC_DESTINATION share/doc/firmname)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "firmname developers <firmname@localhost>")
endif()

install(TARGETS firmname RUNTIME DESTINATION ${FIRMNAME_PROGRAM_DESTINATION})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${FIRMNAME_DOC_DESTINATION})

set(CPACK_PACKAGE_NAME firmname)
set(CPACK_PACKAGE_VENDOR "firmname developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gives a firmware package or one of its companion files a descriptive name")
set(CPACK_STRIP_FILES ON)
include(CPack)
