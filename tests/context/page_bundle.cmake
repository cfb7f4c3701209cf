# Page bundle tests: stored files, script hash, app-scheme handler and window origin.

# The expected hash of main.js, computed independently of our SHA-256 and base64 by Python's hashlib.
set(_main_js_hash "${CMAKE_CURRENT_BINARY_DIR}/generated/main_js_hash.txt")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/generated")
add_custom_command(
  OUTPUT "${_main_js_hash}"
  COMMAND ${Python3_EXECUTABLE} -c
    "import base64,hashlib,sys;d=open(sys.argv[1],'rb').read().replace(bytes([13,10]),bytes([10]));open(sys.argv[2],'w').write(base64.b64encode(hashlib.sha256(d).digest()).decode())"
    "${PROJECT_SOURCE_DIR}/page/main.js" "${_main_js_hash}"
  DEPENDS "${PROJECT_SOURCE_DIR}/page/main.js"
  COMMENT "Hashing main.js with hashlib"
  VERBATIM)
add_custom_target(page_bundle_test_expectations DEPENDS "${_main_js_hash}")

add_executable(page_bundle_test ${CMAKE_CURRENT_LIST_DIR}/page_bundle_test.cpp)
add_dependencies(page_bundle_test page_bundle_test_expectations)
target_compile_definitions(page_bundle_test PRIVATE
  NUBO_PAGE_DIR="${PROJECT_SOURCE_DIR}/page"
  NUBO_MAIN_JS_HASH_FILE="${_main_js_hash}")
target_link_libraries(page_bundle_test PRIVATE nubo_page_bundle velix_codec PkgConfig::BROTLI GTest::gtest_main)
gtest_discover_tests(page_bundle_test PROPERTIES LABELS unit)
