# Desktop integration, man pages and the Debian package.
# Included last by the top-level CMakeLists.txt, once every program target exists.

find_program(PLCMON_GZIP gzip REQUIRED)

# Man pages: the version filled in, compressed as Debian wants them.
set(_plcmon_man_pages plcmon plcsim plcmon-probe)
set(_plcmon_man_gz)
foreach(_page IN LISTS _plcmon_man_pages)
  set(_src ${PROJECT_SOURCE_DIR}/packaging/man/${_page}.1)
  set(_out ${PROJECT_BINARY_DIR}/man/${_page}.1)
  configure_file(${_src} ${_out} @ONLY)
  add_custom_command(OUTPUT ${_out}.gz
    COMMAND ${PLCMON_GZIP} -9 -n -k -f ${_out}
    DEPENDS ${_out} ${_src}
    COMMENT "Compressing ${_page}.1"
    VERBATIM)
  list(APPEND _plcmon_man_gz ${_out}.gz)
endforeach()
add_custom_target(plcmon_man ALL DEPENDS ${_plcmon_man_gz})
install(FILES ${_plcmon_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/plcmon.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/assets/icono.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/32x32/apps
        RENAME plcmon.png)

# The installed tree, checked in a scratch DESTDIR.
if(PLCMON_TESTS)
  add_test(NAME packaging.InstallTree
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DSCRATCH=${PROJECT_BINARY_DIR}/install-check
      -DVERSION=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/packaging/CheckInstall.cmake)
  set_tests_properties(packaging.InstallTree PROPERTIES TIMEOUT 120)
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
the PLC between program, monitor and run mode. plcmon-probe does the same
from a terminal, and plcsim plays the station's PLC on a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "plcmon developers <plcmon@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
# dpkg-shlibdeps (dpkg-dev, part of build-essential) finds the exact library
# packages and versions; without it, the ones the programs link.
find_program(PLCMON_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PLCMON_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6widgets6, libqt6gui6, libqt6core6, libc6, libstdc++6")
endif()
include(CPack)
