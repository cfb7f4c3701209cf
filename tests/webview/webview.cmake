# Tests of the web view host rules and, with the GTK edition, the platform's smoke tests under Xvfb.
add_executable(webview_host_settings_test ${CMAKE_CURRENT_LIST_DIR}/host_settings_test.cpp)
target_link_libraries(webview_host_settings_test PRIVATE velix_webview GTest::gtest_main)
gtest_discover_tests(webview_host_settings_test PROPERTIES LABELS unit)

if(NUBO_BUILD_GTK)
  # One process under its own X server: the real window, web view and engine, a few seconds.
  find_program(XVFB_RUN xvfb-run REQUIRED)
  add_executable(gtk_platform_test ${PROJECT_SOURCE_DIR}/tests/gtk/gtk_platform_test.cpp)
  target_link_libraries(gtk_platform_test PRIVATE velix_platform_gtk GTest::gtest_main)
  # The environment rides on the launcher: a discovered test's ENVIRONMENT list keeps only its first entry.
  # The suppressions name system libraries only (see the file).
  set_target_properties(gtk_platform_test PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;NO_AT_BRIDGE=1;GDK_BACKEND=x11;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/gtk/lsan.supp;${XVFB_RUN};-a")
  gtest_discover_tests(gtk_platform_test DISCOVERY_MODE PRE_TEST PROPERTIES LABELS gui TIMEOUT 60)
endif()

if(TARGET nubo-desktop)
  add_executable(app_startup_test ${PROJECT_SOURCE_DIR}/tests/gtk/app_test.cpp)
  target_link_libraries(app_startup_test PRIVATE nubo_app GTest::gtest_main)
  gtest_discover_tests(app_startup_test PROPERTIES LABELS unit)

  # The program's fatal start-up paths: one stderr line, exit status 101.
  add_test(NAME app_fatal_without_display
    COMMAND ${PROJECT_SOURCE_DIR}/tests/gtk/expect_fatal.sh
      "thread 'main' failed: error while running velix application: cannot open display"
      ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY $<TARGET_FILE:nubo-desktop>)
  # A data home that is a file: the profile folder cannot be created below it.
  set(_blocked_home "${CMAKE_CURRENT_BINARY_DIR}/app_fatal_blocked_data_home")
  file(WRITE "${_blocked_home}" "a file where a folder should be\n")
  add_test(NAME app_fatal_data_folder
    COMMAND ${PROJECT_SOURCE_DIR}/tests/gtk/expect_fatal.sh
      "thread 'main' failed: Failed to setup app: failed to create the web view data folder"
      ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${_blocked_home} NO_AT_BRIDGE=1
      ${XVFB_RUN} -a $<TARGET_FILE:nubo-desktop>)
  set_tests_properties(app_fatal_without_display app_fatal_data_folder PROPERTIES LABELS gui TIMEOUT 90)
endif()
