# Bridge, event service, shell and support pieces, on the fake platform.
add_executable(bridge_test
  ${CMAKE_CURRENT_LIST_DIR}/support_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dispatch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/events_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp)
target_link_libraries(bridge_test PRIVATE velix_bridge velix_platform_fake velix_z85 velix_os_random velix_task_pool
  nubo_grants nubo_greet velix_args velix_url GTest::gtest_main)
gtest_discover_tests(bridge_test PROPERTIES LABELS unit)
