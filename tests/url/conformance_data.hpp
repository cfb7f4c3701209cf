// Where the conformance data lives, and what a conformance test does when it is missing: under CI (the
// environment variable CI is set) that is a failure, elsewhere a skip that names the missing file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace velix::testing {

/// The folder that holds wpt/ (the build's NUBO_TESTDATA_DIR).
inline const std::filesystem::path conformance_dir = NUBO_TESTDATA_DIR;

}  // namespace velix::testing

/// Ends the current test when `file` is missing: FAIL under CI, skip otherwise, naming the file either way.
#define NUBO_REQUIRE_CONFORMANCE_FILE(file)                                                                       \
  do {                                                                                                            \
    if (!std::filesystem::exists(file)) {                                                                         \
      if (std::getenv("CI") != nullptr) {                                                                         \
        FAIL() << "conformance data missing: " << (file) << " (configure with -DNUBO_TESTDATA_DIR=<folder>)";     \
      }                                                                                                           \
      GTEST_SKIP() << "conformance data missing: " << (file) << " (configure with -DNUBO_TESTDATA_DIR=<folder>)"; \
    }                                                                                                             \
  } while (false)
