# Regular-expression engine and URL Pattern: unit tests and the WPT conformance runner.
add_executable(regex_test ${CMAKE_CURRENT_LIST_DIR}/regex_test.cpp)
target_link_libraries(regex_test PRIVATE velix_regex GTest::gtest_main)
gtest_discover_tests(regex_test PROPERTIES LABELS unit)

add_executable(urlpattern_conformance ${CMAKE_CURRENT_LIST_DIR}/url_pattern_conformance.cpp)
target_link_libraries(urlpattern_conformance PRIVATE velix_url_pattern GTest::gtest_main)
target_compile_definitions(urlpattern_conformance PRIVATE
  NUBO_TESTDATA_DIR="${NUBO_TESTDATA_DIR}" NUBO_OWN_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
gtest_discover_tests(urlpattern_conformance PROPERTIES LABELS conformance)

add_executable(url_pattern_test ${CMAKE_CURRENT_LIST_DIR}/url_pattern_test.cpp)
target_link_libraries(url_pattern_test PRIVATE velix_url_pattern GTest::gtest_main)
gtest_discover_tests(url_pattern_test PROPERTIES LABELS unit)
