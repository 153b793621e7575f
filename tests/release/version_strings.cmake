# Each built program holds the project's version: the line `--version`
# prints ("firmname VERSION"), and a Windows program also the version
# resource that Windows shows in the file's properties.
#   cmake -DVERSION=V -DPROGRAM=FILE [-DWINDOWS_PROGRAM=FILE.exe] -P version_strings.cmake
string(REPLACE "." "\\." version_pattern "${VERSION}")
foreach(program IN ITEMS "${PROGRAM}" "${WINDOWS_PROGRAM}")
  if(program STREQUAL "")
    continue()
  endif()
  file(STRINGS "${program}" version_line REGEX "^firmname ${version_pattern}$")
  if(NOT version_line)
    message(SEND_ERROR "${program} does not hold the line \"firmname ${VERSION}\"")
  endif()
endforeach()
if(WINDOWS_PROGRAM)
  # The resource's strings are UTF-16: its two version entries, each key
  # followed by its value.
  file(STRINGS "${WINDOWS_PROGRAM}" entries ENCODING UTF-16LE
       REGEX "^(FileVersion|ProductVersion|${version_pattern})$")
  if(NOT entries STREQUAL "FileVersion;${VERSION};ProductVersion;${VERSION}")
    message(SEND_ERROR "${WINDOWS_PROGRAM} has no version resource for ${VERSION} (found: ${entries})")
  endif()
endif()
