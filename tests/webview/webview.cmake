# Tests of the web view host rules and, with the GTK edition, the platform's smoke tests under Xvfb.
add_executable(webview_host_settings_test ${CMAKE_CURRENT_LIST_DIR}/host_settings_test.cpp)
target_link_libraries(webview_host_settings_test PRIVATE velix_webview GTest::gtest_main)
gtest_discover_tests(webview_host_settings_test PROPERTIES LABELS unit)

if(NUBO_BUILD_GTK)
  # One process under its own X server: the real window, web view and engine, a few seconds.
  find_program(XVFB_RUN xvfb-run REQUIRED)
  add_executable(gtk_platform_test ${PROJECT_SOURCE_DIR}/tests/gtk/gtk_platform_test.cpp)
  target_link_libraries(gtk_platform_test PRIVATE velix_platform_gtk GTest::gtest_main)
  set_target_properties(gtk_platform_test PROPERTIES CROSSCOMPILING_EMULATOR "${XVFB_RUN};-a")
  gtest_discover_tests(gtk_platform_test DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS gui TIMEOUT 60 ENVIRONMENT "NO_AT_BRIDGE=1;GDK_BACKEND=x11")
endif()
