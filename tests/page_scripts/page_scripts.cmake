# The page scripts' logic under Node's built-in test runner (no npm packages).
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  add_test(NAME page_scripts
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/page_scripts.test.mjs
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(page_scripts PROPERTIES LABELS page_scripts TIMEOUT 120)
else()
  message(WARNING "node not found: the page-script tests are skipped")
endif()
