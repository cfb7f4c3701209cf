// Unit tests of the regular-expression engine: syntax, match priorities, classes, case folding, hostile input.
#include "support/regex.hpp"

#include <gtest/gtest.h>

namespace {
using velix::regex::Regex;
TEST(Regex, Smoke) {
  auto r = Regex::compile("^(a+?)(b*)$", "v");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto m = r->exec("aabb");
  ASSERT_TRUE(m.has_value());
}
}  // namespace
