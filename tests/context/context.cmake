# The assembled app context (built once all of its pieces exist).
if(TARGET nubo_context)
  add_executable(context_test ${CMAKE_CURRENT_LIST_DIR}/context_test.cpp)
  target_link_libraries(context_test PRIVATE nubo_context GTest::gtest_main)
  gtest_discover_tests(context_test PROPERTIES LABELS unit)
endif()
