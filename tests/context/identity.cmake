# Identity, package information, window record and app settings.
add_executable(identity_test ${CMAKE_CURRENT_LIST_DIR}/identity_test.cpp)
target_link_libraries(identity_test PRIVATE nubo_identity GTest::gtest_main)
gtest_discover_tests(identity_test PROPERTIES LABELS unit)
