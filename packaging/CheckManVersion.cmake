# The man pages of the source tree name the project's version in their
# header, so that `man -l packaging/man/PAGE.1` renders them right before any
# build: cmake -DMAN_DIR=... -DVERSION=... -DPAGES="a;b" -P CheckManVersion.cmake
foreach(var MAN_DIR VERSION PAGES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(problems)
foreach(page IN LISTS PAGES)
  file(STRINGS ${MAN_DIR}/${page}.1 header REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT header MATCHES "\"plcmon ([^\"]*)\"")
    list(APPEND problems "${page}.1: no \"plcmon VERSION\" in its .TH line: '${header}'")
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    list(APPEND problems "${page}.1 says version ${CMAKE_MATCH_1}, the project is ${VERSION}")
  endif()
endforeach()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "man pages:\n  ${text}")
endif()
