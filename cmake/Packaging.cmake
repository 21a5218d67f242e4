# Desktop integration, man pages and the Debian package.
# Included last by the top-level CMakeLists.txt, once every program target exists.

find_program(PLCMON_GZIP gzip REQUIRED)

# Man pages: compressed as Debian wants them, with the project's version in
# their header. The sources carry a version too, so that `man -l` renders
# them right from the source tree; packaging.ManVersion keeps it current.
# One page per installed program, each named after it.
file(GLOB _plcmon_man_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/*.1)
set(_plcmon_man_pages)
set(_plcmon_man_gz)
foreach(_src IN LISTS _plcmon_man_sources)
  get_filename_component(_page ${_src} NAME_WE)
  list(APPEND _plcmon_man_pages ${_page})
  set(_out ${PROJECT_BINARY_DIR}/man/${_page}.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_src})
  file(READ ${_src} _text)
  # .TH NAME 1 "date" "plcmon VERSION" "User Commands"
  string(REGEX REPLACE "(\\.TH [^\n]*\"plcmon )[^\"]*\"" "\\1${PROJECT_VERSION}\"" _text "${_text}")
  file(WRITE ${_out}.in "${_text}")
  configure_file(${_out}.in ${_out} COPYONLY) # touched only when it changes
  add_custom_command(OUTPUT ${_out}.gz
    COMMAND ${PLCMON_GZIP} -9 -n -k -f ${_out}
    DEPENDS ${_out} ${_src}
    COMMENT "Compressing ${_page}.1"
    VERBATIM)
  list(APPEND _plcmon_man_gz ${_out}.gz)
endforeach()
add_custom_target(plcmon_man ALL DEPENDS ${_plcmon_man_gz})
install(FILES ${_plcmon_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Menu entries and the software centres' entries (AppStream), one each for
# plcmon and for the teacher's plcmon-aula.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/plcmon.desktop ${PROJECT_SOURCE_DIR}/packaging/plcmon-aula.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
set(PLCMON_METAINFO ${PROJECT_SOURCE_DIR}/packaging/org.example.plcmon.metainfo.xml
                    ${PROJECT_SOURCE_DIR}/packaging/org.example.plcmon.aula.metainfo.xml)
install(FILES ${PLCMON_METAINFO} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# Bash completions, where bash-completion loads them on demand.
set(PLCMON_COMPLETIONS plcmon plcmon-aula plcmon-probe plcsim)
foreach(_name IN LISTS PLCMON_COMPLETIONS)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/${_name}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
endforeach()

# The copyright file (machine-readable, as Debian's) and the changelog,
# compressed as Debian wants it for a package that is its own upstream.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND ${PLCMON_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the changelog")
add_custom_target(plcmon_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The window's own 32 x 32 icon, and the same design drawn for each size
# launchers ask for.
install(FILES ${PROJECT_SOURCE_DIR}/src/assets/icono.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/32x32/apps
        RENAME plcmon.png)
set(PLCMON_ICON_SIZES 16 24 48 64 128 256)
foreach(_size IN LISTS PLCMON_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/src/assets/hicolor/${_size}x${_size}/plcmon.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()

# What the installed tree and the Debian package hold below /usr, one path
# a line: the one list both checks read (CheckInstall.cmake, check-deb).
set(_plcmon_installed
  bin/plcmon bin/plcmon-aula bin/plcmon-probe bin/plcsim
  share/applications/plcmon.desktop share/applications/plcmon-aula.desktop
  share/doc/plcmon/copyright share/doc/plcmon/changelog.gz
  share/icons/hicolor/32x32/apps/plcmon.png)
foreach(_metainfo IN LISTS PLCMON_METAINFO)
  get_filename_component(_name ${_metainfo} NAME)
  list(APPEND _plcmon_installed share/metainfo/${_name})
endforeach()
foreach(_name IN LISTS PLCMON_COMPLETIONS)
  list(APPEND _plcmon_installed share/bash-completion/completions/${_name})
endforeach()
foreach(_size IN LISTS PLCMON_ICON_SIZES)
  list(APPEND _plcmon_installed share/icons/hicolor/${_size}x${_size}/apps/plcmon.png)
endforeach()
# Each man page's program is installed with it.
foreach(_page IN LISTS _plcmon_man_pages)
  list(APPEND _plcmon_installed bin/${_page} share/man/man1/${_page}.1.gz)
endforeach()
list(REMOVE_DUPLICATES _plcmon_installed)
list(JOIN _plcmon_installed "\n" _text)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/installed-files CONTENT "${_text}\n" @ONLY)

# The installed tree, checked in a scratch DESTDIR.
if(PLCMON_TESTS)
  add_test(NAME packaging.InstallTree
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSCRATCH=${PROJECT_BINARY_DIR}/install-check
      -DVERSION=${PROJECT_VERSION}
      -DEXPECTED=${PROJECT_BINARY_DIR}/installed-files
      "-DICON_SIZES=${PLCMON_ICON_SIZES}"
      "-DPAGES=${_plcmon_man_pages}"
      -P ${PROJECT_SOURCE_DIR}/packaging/CheckInstall.cmake)
  set_tests_properties(packaging.InstallTree PROPERTIES TIMEOUT 120)
  # Each completion file against its program's --help.
  foreach(_name IN LISTS PLCMON_COMPLETIONS)
    add_test(NAME packaging.Completion.${_name}
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/check-completion $<TARGET_FILE:${_name}>
              ${PROJECT_SOURCE_DIR}/packaging/completions/${_name})
  endforeach()
  # No option broken across lines where man shows a page.
  add_test(NAME packaging.ManNoBrokenWords
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check-man ${_plcmon_man_sources})
  # The desktop entries and AppStream entries as the desktops read them.
  add_test(NAME packaging.Metadata
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check-metadata ${PROJECT_SOURCE_DIR}/packaging)
  # The Debian package, built and checked as a maintainer would (lintian);
  # not from a sanitizer build, whose programs are no package's.
  if(NOT PLCMON_SANITIZE AND NOT PLCMON_FUZZ)
    add_test(NAME packaging.Deb
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/check-deb ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(packaging.Deb PROPERTIES TIMEOUT 300)
  endif()
  add_test(NAME packaging.ManVersion
    COMMAND ${CMAKE_COMMAND}
      -DMAN_DIR=${PROJECT_SOURCE_DIR}/packaging/man
      -DVERSION=${PROJECT_VERSION}
      "-DPAGES=${_plcmon_man_pages}"
      -P ${PROJECT_SOURCE_DIR}/packaging/CheckManVersion.cmake)
endif()

# cpack -G DEB in the build directory gives plcmon_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plcmon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "plcmon developers")
set(CPACK_PACKAGE_CONTACT "plcmon developers <plcmon@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for a PLC-run pneumatic training station")
set(CPACK_PACKAGE_DESCRIPTION
    "plcmon follows a PLC that runs a small pneumatic training station over an
RS-232 line: it animates the station, shows the state in words and switches
the PLC between program, monitor and run mode. It records the signals, shows
the line's traffic and timing, and publishes the station's state to an MQTT
broker.

plcmon-aula shows the teacher every station of a classroom that publishes to
one broker. plcmon-probe talks to the PLC from a terminal, and plcsim plays
the station's PLC on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "plcmon developers <plcmon@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Standard buttons in Spanish; a Wayland session without XWayland;
# the system's messages (the reasons in error boxes) in Spanish.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, qt6-wayland, locales")
# What no library link shows: the font the forms are laid out with (without
# it texts fall back to a wider font and are cut off). dpkg-shlibdeps
# (dpkg-dev, part of build-essential) adds the exact library packages and
# versions of the programs' links, libmosquitto1 among them; the X11 platform
# plugin comes with libqt6gui6. Checked on a minimal Debian 12 with only the
# package installed (--no-install-recommends). Without dpkg-shlibdeps, the
# packages of the libraries the programs link.
find_program(PLCMON_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PLCMON_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "fonts-liberation2, libmosquitto1, libqt6widgets6, libqt6gui6, libqt6core6, libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
