# Regular-expression engine and URL Pattern: unit tests and the WPT conformance runner.
add_executable(regex_test ${CMAKE_CURRENT_LIST_DIR}/regex_test.cpp)
target_link_libraries(regex_test PRIVATE velix_regex GTest::gtest_main)
gtest_discover_tests(regex_test PROPERTIES LABELS unit)
