# URL parser tests: the web-platform-tests conformance runner and our own unit tests.
add_executable(url_conformance ${CMAKE_CURRENT_LIST_DIR}/url_conformance.cpp)
target_compile_definitions(url_conformance PRIVATE
  NUBO_TESTDATA_DIR="${NUBO_TESTDATA_DIR}"
  URL_OWN_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
target_link_libraries(url_conformance PRIVATE velix_url GTest::gtest_main)
gtest_discover_tests(url_conformance PROPERTIES LABELS conformance)

add_executable(url_tests ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp)
target_link_libraries(url_tests PRIVATE velix_url GTest::gtest_main)
gtest_discover_tests(url_tests PROPERTIES LABELS unit)
