# Tests of the web view host rules and, with the GTK edition, the platform's smoke tests under Xvfb.
add_executable(webview_host_settings_test ${CMAKE_CURRENT_LIST_DIR}/host_settings_test.cpp)
target_link_libraries(webview_host_settings_test PRIVATE velix_webview GTest::gtest_main)
gtest_discover_tests(webview_host_settings_test PROPERTIES LABELS unit)
