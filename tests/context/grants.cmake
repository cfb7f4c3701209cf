# Grant tables, access resolution, origin class and scope lookups.
add_executable(grants_test
  ${CMAKE_CURRENT_LIST_DIR}/grants_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grants_origin_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grants_scope_test.cpp)
target_link_libraries(grants_test PRIVATE nubo_grants GTest::gtest_main)
gtest_discover_tests(grants_test PROPERTIES LABELS unit)
