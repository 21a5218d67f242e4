# Installs the build into a scratch DESTDIR with prefix /usr and checks the
# tree: cmake -DBUILD_DIR=... -DSCRATCH=... -DVERSION=... -DICON_SIZES="16;24"
#   -DPAGES="plcmon;plcsim" -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR SCRATCH VERSION ICON_SIZES PAGES)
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
  bin/plcmon-aula
  share/applications/plcmon.desktop
  share/applications/plcmon-aula.desktop
  share/metainfo/org.example.plcmon.metainfo.xml
  share/metainfo/org.example.plcmon.aula.metainfo.xml
  share/bash-completion/completions/plcmon
  share/bash-completion/completions/plcmon-aula
  share/bash-completion/completions/plcmon-probe
  share/bash-completion/completions/plcsim
  share/doc/plcmon/copyright
  share/doc/plcmon/changelog.gz
  share/icons/hicolor/32x32/apps/plcmon.png
  share/man/man1/plcmon.1.gz
  share/man/man1/plcsim.1.gz
  share/man/man1/plcmon-probe.1.gz)
foreach(size IN LISTS ICON_SIZES)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/plcmon.png)
endforeach()
# Each man page's program is installed with it.
foreach(page IN LISTS PAGES)
  list(APPEND expected bin/${page} share/man/man1/${page}.1.gz)
endforeach()
list(REMOVE_DUPLICATES expected)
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
foreach(program plcmon-probe plcmon plcsim plcmon-aula)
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

# Each desktop entry starts its installed program with the installed icon,
# in the menu's Education section.
foreach(entry "plcmon|Exec=plcmon" "plcmon-aula|Exec=plcmon-aula mqtt://localhost")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 exec)
  set(path ${root}/share/applications/${name}.desktop)
  if(NOT EXISTS ${path})
    continue()
  endif()
  file(STRINGS ${path} desktop)
  foreach(line "[Desktop Entry]" "Type=Application" "Name=${name}" "${exec}" "Icon=plcmon"
               "Categories=Education;Engineering;")
    list(FIND desktop "${line}" at)
    if(at EQUAL -1)
      list(APPEND problems "${name}.desktop lacks '${line}'")
    endif()
  endforeach()
  foreach(key "Comment=" "Comment[es]=")
    set(found FALSE)
    foreach(line IN LISTS desktop)
      string(FIND "${line}" "${key}" at)
      if(at EQUAL 0)
        set(found TRUE)
      endif()
    endforeach()
    if(NOT found)
      list(APPEND problems "${name}.desktop lacks ${key}")
    endif()
  endforeach()
  string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" program "${exec}")
  if(NOT EXISTS ${root}/bin/${program})
    list(APPEND problems "${name}.desktop starts ${program}, which is not installed")
  endif()
endforeach()

# Each icon is a PNG of the size its folder names.
foreach(size IN LISTS ICON_SIZES)
  set(png ${root}/share/icons/hicolor/${size}x${size}/apps/plcmon.png)
  if(EXISTS ${png})
    file(READ ${png} head LIMIT 24 HEX)
    # The signature, then the IHDR chunk with width and height (big-endian).
    string(SUBSTRING "${head}" 0 16 signature)
    string(SUBSTRING "${head}" 32 16 dimensions)
    math(EXPR hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" hex "${hex}")
    string(LENGTH "${hex}" n)
    math(EXPR pad "8 - ${n}")
    string(REPEAT "0" ${pad} zeros)
    if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL "${zeros}${hex}${zeros}${hex}")
      list(APPEND problems "${size}x${size}/apps/plcmon.png is not a ${size} x ${size} PNG")
    endif()
  endif()
endforeach()

# Each man page names its program in its header.
foreach(page IN LISTS PAGES)
  set(gz ${root}/share/man/man1/${page}.1.gz)
  if(EXISTS ${gz})
    execute_process(COMMAND gzip -dc ${gz} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    string(TOUPPER "${page}" upper)
    string(REPLACE "\\-" "-" plain "${text}") # a hyphen, escaped or not
    string(FIND "${plain}" ".TH ${upper} 1" at)
    if(NOT rc EQUAL 0 OR at EQUAL -1)
      list(APPEND problems "${page}.1.gz is not its man page")
    endif()
    string(REGEX MATCH "\\.TH [^\n]*\"plcmon ([^\"]*)\"" header "${text}")
    if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
      list(APPEND problems "${page}.1.gz gives version '${CMAKE_MATCH_1}', not ${VERSION}")
    endif()
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "installed tree under ${SCRATCH}:\n  ${text}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "installed tree complete: ${expected}")
