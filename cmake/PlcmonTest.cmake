include(GoogleTest)

# plcmon_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One test program per call; each gtest case becomes a ctest test.
function(plcmon_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PLCMON_BUILD_DIR=${PROJECT_BINARY_DIR}" TIMEOUT 300)
endfunction()
