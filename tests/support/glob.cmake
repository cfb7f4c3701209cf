# Glob matcher tests.
add_executable(glob_test ${CMAKE_CURRENT_LIST_DIR}/glob_test.cpp)
target_link_libraries(glob_test PRIVATE velix_glob GTest::gtest_main)
gtest_discover_tests(glob_test PROPERTIES LABELS unit TIMEOUT 120)
