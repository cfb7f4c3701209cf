# greet tests
add_executable(greet_test ${CMAKE_CURRENT_LIST_DIR}/greet_test.cpp)
target_link_libraries(greet_test PRIVATE nubo_greet velix_args GTest::gtest_main)
gtest_discover_tests(greet_test PROPERTIES LABELS unit)
