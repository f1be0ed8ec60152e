# cmake -DMAN=share/digtally.1 -DVERSION=1.04 -P tools/check_man_version.cmake
# The manual page's title line names the version project() gives the program.
file(STRINGS "${MAN}" th REGEX "^\\.TH ")
if(NOT th MATCHES "\"DIGTALLY ${VERSION}\"")
  message(FATAL_ERROR "${MAN}: the .TH line names another version than ${VERSION} (CMakeLists.txt project()): ${th}")
endif()
