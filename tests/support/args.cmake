# Argument reader and semantic version tests.
add_executable(args_test ${CMAKE_CURRENT_LIST_DIR}/args_test.cpp)
target_link_libraries(args_test PRIVATE velix_args GTest::gtest_main)
gtest_discover_tests(args_test PROPERTIES LABELS unit)

add_executable(semver_test ${CMAKE_CURRENT_LIST_DIR}/semver_test.cpp)
target_link_libraries(semver_test PRIVATE velix_semver GTest::gtest_main)
gtest_discover_tests(semver_test PROPERTIES LABELS unit)
