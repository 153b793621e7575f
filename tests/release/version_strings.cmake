# Each built program holds the project's version: the lines `--version`
# prints ("firmname VERSION", then LICENSE's copyright line and the licence
# LICENSE names on its first line), and a Windows program also the version
# resource that Windows shows in the file's properties.
#   cmake -DVERSION=V -DLICENSE=FILE -DPROGRAM=FILE [-DWINDOWS_PROGRAM=FILE.exe] -P version_strings.cmake
string(REPLACE "." "\\." version_pattern "${VERSION}")
file(STRINGS "${LICENSE}" licence LIMIT_COUNT 1)
file(STRINGS "${LICENSE}" copyright REGEX "^Copyright " LIMIT_COUNT 1)
set(version_lines "firmname ${VERSION}" "${copyright}"
                  "License: ${licence}. There is NO WARRANTY, to the extent permitted by law.")
foreach(program IN ITEMS "${PROGRAM}" "${WINDOWS_PROGRAM}")
  if(program STREQUAL "")
    continue()
  endif()
  foreach(line IN LISTS version_lines)
    string(REGEX REPLACE "[][().*+?^$|\\]" "\\\\\\0" line_pattern "${line}")
    file(STRINGS "${program}" found REGEX "^${line_pattern}$")
    if(NOT found)
      message(SEND_ERROR "${program} does not hold the line \"${line}\"")
    endif()
  endforeach()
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
