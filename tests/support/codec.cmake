# Codec tests: SHA-256, base64, brotli and the content sniffer.

# Independent SHA-256 expectations for messages of every length around the block and padding boundaries,
# computed by Python's hashlib when the build is configured.
set(_codec_expect "${CMAKE_CURRENT_BINARY_DIR}/generated/codec_sha256_expected.inc")
file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/generated")
execute_process(
  COMMAND ${Python3_EXECUTABLE} -c
    "import hashlib\nfor n in range(0, 200):\n    print('{%d, \"%s\"},' % (n, hashlib.sha256(bytes((i * 7 + 3) % 256 for i in range(n))).hexdigest()))"
  OUTPUT_FILE "${_codec_expect}"
  RESULT_VARIABLE _codec_expect_rc)
if(NOT _codec_expect_rc EQUAL 0)
  message(FATAL_ERROR "could not compute the SHA-256 expectations with Python")
endif()

add_executable(codec_test ${CMAKE_CURRENT_LIST_DIR}/codec_test.cpp)
target_include_directories(codec_test PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated")
target_link_libraries(codec_test PRIVATE velix_codec PkgConfig::BROTLI GTest::gtest_main)
gtest_discover_tests(codec_test PROPERTIES LABELS unit)
