# End-to-end tests: the real nubo-desktop under Xvfb, driven by WebKitWebDriver against a loopback https fixture
# of the hosted app. They need the hosted origin to be https://127.0.0.1:<port> (the e2e preset).
pkg_check_modules(NUBO_E2E_X11 IMPORTED_TARGET x11)

if(NUBO_E2E_X11_FOUND)
  # Plays the window manager's part under Xvfb: sends WM_DELETE_WINDOW to the window titled NUBO.
  add_executable(nubo_e2e_send_close ${CMAKE_CURRENT_LIST_DIR}/send_close.c)
  target_link_libraries(nubo_e2e_send_close PRIVATE PkgConfig::NUBO_E2E_X11)
endif()

if(NOT NUBO_HOSTED_ORIGIN MATCHES "^https://127\\.0\\.0\\.1:[0-9]+$")
  message(STATUS "e2e tests: not registered (the hosted origin ${NUBO_HOSTED_ORIGIN} is not https on 127.0.0.1)")
elseif(NOT TARGET nubo-desktop OR NOT NUBO_E2E_X11_FOUND)
  message(STATUS "e2e tests: not registered (needs the nubo-desktop target and libx11)")
else()
  # ctest does not build: this fixture builds what the run needs besides nubo-desktop, so `ctest -L e2e` works
  # right after building nubo-desktop alone.
  add_test(NAME e2e_build_helpers
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target nubo-desktop nubo_e2e_send_close)
  set_tests_properties(e2e_build_helpers PROPERTIES LABELS e2e FIXTURES_SETUP nubo_e2e_build TIMEOUT 1200)

  add_test(NAME e2e
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/run_e2e.py
                   --app $<TARGET_FILE:nubo-desktop>
                   --send-close $<TARGET_FILE:nubo_e2e_send_close>
                   --origin ${NUBO_HOSTED_ORIGIN}
                   --work-dir ${CMAKE_CURRENT_BINARY_DIR}/e2e-runs
                   --deadline 420)
  # One port and one display per run: never in parallel with another GUI run.
  set_tests_properties(e2e PROPERTIES LABELS e2e FIXTURES_REQUIRED nubo_e2e_build TIMEOUT 540 RUN_SERIAL TRUE)
endif()
