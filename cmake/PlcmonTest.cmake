include(GoogleTest)

# plcmon_add_test(NAME [SERIAL] SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One test program per call; each gtest case becomes a ctest test. SERIAL
# runs its cases alone: for tests that race a real clock against a peer.
function(plcmon_add_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PLCMON_BUILD_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 300
               RUN_SERIAL ${serial})
endfunction()
