# Installs the build into a scratch DESTDIR with prefix /usr and checks the
# tree: cmake -DBUILD_DIR=... -DSCRATCH=... -DVERSION=... -P CheckInstall.cmake
foreach(var BUILD_DIR SCRATCH VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${SCRATCH} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(root ${SCRATCH}/usr)
set(expected
  bin/plcmon
  bin/plcmon-probe
  bin/plcsim
  share/applications/plcmon.desktop
  share/icons/hicolor/32x32/apps/plcmon.png
  share/man/man1/plcmon.1.gz
  share/man/man1/plcsim.1.gz
  share/man/man1/plcmon-probe.1.gz)
set(problems)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${root}/${f})
    list(APPEND problems "missing: /usr/${f}")
  elseif(IS_DIRECTORY ${root}/${f})
    list(APPEND problems "a directory: /usr/${f}")
  else()
    file(SIZE ${root}/${f} size)
    if(size EQUAL 0)
      list(APPEND problems "empty: /usr/${f}")
    endif()
  endif()
endforeach()

# Nothing was put outside the prefix (an absolute DESTINATION would be).
file(GLOB top RELATIVE ${SCRATCH} ${SCRATCH}/*)
if(NOT top STREQUAL "usr")
  list(APPEND problems "files outside /usr: ${top}")
endif()

# The installed programs run from where they were put.
foreach(program plcmon-probe plcmon)
  if(EXISTS ${root}/bin/${program})
    execute_process(COMMAND ${root}/bin/${program} --version
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "${program} ${VERSION}")
      list(APPEND problems "${program} --version gave ${rc}: '${out}' ${err}")
    endif()
  endif()
endforeach()
if(EXISTS ${root}/bin/plcsim)
  execute_process(COMMAND ${root}/bin/plcsim --help RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    list(APPEND problems "plcsim --help gave ${rc}")
  endif()
endif()

# The desktop entry starts the installed program with the installed icon.
if(EXISTS ${root}/share/applications/plcmon.desktop)
  file(STRINGS ${root}/share/applications/plcmon.desktop desktop)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=plcmon" "Exec=plcmon" "Icon=plcmon"
               "Categories=Education;Engineering;")
    list(FIND desktop "${line}" at)
    if(at EQUAL -1)
      list(APPEND problems "plcmon.desktop lacks '${line}'")
    endif()
  endforeach()
  foreach(key "Comment=" "Comment[es]=")
    list(FILTER desktop INCLUDE REGEX "^.")
    set(found FALSE)
    foreach(line IN LISTS desktop)
      string(FIND "${line}" "${key}" at)
      if(at EQUAL 0)
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      list(APPEND problems "plcmon.desktop lacks ${key}")
    endif()
  endforeach()
endif()

# Each man page names its program in its header.
foreach(page plcmon plcsim plcmon-probe)
  set(gz ${root}/share/man/man1/${page}.1.gz)
  if(EXISTS ${gz})
    execute_process(COMMAND gzip -dc ${gz} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    string(TOUPPER "${page}" upper)
    string(REPLACE "-" "\\-" upper "${upper}")
    string(FIND "${text}" ".TH ${upper} 1" at)
    if(NOT rc EQUAL 0 OR at EQUAL -1)
      list(APPEND problems "${page}.1.gz is not its man page")
    endif()
    string(FIND "${text}" "@PROJECT_VERSION@" unfilled)
    if(NOT unfilled EQUAL -1)
      list(APPEND problems "${page}.1.gz has no version filled in")
    endif()
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "installed tree under ${SCRATCH}:\n  ${text}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "installed tree complete: ${expected}")
