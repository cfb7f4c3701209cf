// Semantic version parsing: the grammar's valid forms, its invalid forms and the text it writes back.
#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the semantic version parser with two tables, one of texts it must accept and one it must
// refuse. Both go through this helper, which copies the text into a heap block of its exact length
// with no terminator, so a read past the end leaves the allocation instead of meeting a '\0'. The
// block is freed on return, so the parsed version has to own its strings.
std::expected<velix::semver::Version, std::string> parse_exact(std::string_view text) {
  auto buffer = std::make_unique<char[]>(text.size());
  std::copy(text.begin(), text.end(), buffer.get());
  return velix::semver::parse(std::string_view(buffer.get(), text.size()));
}

TEST(Semver, ParsesValidVersions) {
  using Ids = std::vector<std::string>;
  const struct {
    const char* text;
    std::uint64_t major, minor, patch;
    Ids pre, build;
  } cases[] = {
      {"0.1.0", 0, 1, 0, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
      {"1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
      {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
      {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0-0alpha.00a", 1, 0, 0, {"0alpha", "00a"}, {}},
      {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
      {"1.0.0+001", 1, 0, 0, {}, {"001"}},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
      {"1.0.0+21AF26D3---117B344092BD", 1, 0, 0, {}, {"21AF26D3---117B344092BD"}},
      {"1.0.0-rc.1+build.1-2", 1, 0, 0, {"rc", "1"}, {"build", "1-2"}},
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto version = parse_exact(c.text);
    // Stops the whole test at the first text that does not parse, because the lines below
    // dereference the result.
    ASSERT_TRUE(version.has_value()) << version.error();
    EXPECT_EQ(version->major, c.major);
    EXPECT_EQ(version->minor, c.minor);
    EXPECT_EQ(version->patch, c.patch);
    EXPECT_EQ(version->pre_release, c.pre);
    EXPECT_EQ(version->build, c.build);
    // The text written back must equal the input byte for byte, so build metadata such as "001"
    // keeps its zeros.
    EXPECT_EQ(version->to_string(), c.text);
  }
}

TEST(Semver, RefusesInvalidVersions) {
  // 18446744073709551616 is one more than the largest major number accepted above. "1.2.3-01" is
  // refused although "1.0.0+001" passes: leading zeros are barred in numeric pre-release
  // identifiers but not in build metadata.
  for (const char* text : {"",
                           "1",
                           "1.2",
                           "1.2.3.4",
                           "01.2.3",
                           "1.02.3",
                           "1.2.03",
                           "1.2.3-",
                           "1.2.3+",
                           "1.2.3-+b",
                           "1.2.3-01",
                           "1.2.3-a..b",
                           "1.2.3-.a",
                           "1.2.3+a..b",
                           "1.2.3+a.",
                           "1.2.3-a_b",
                           "1.2.3+é",
                           "v1.2.3",
                           " 1.2.3",
                           "1.2.3 ",
                           "1..3",
                           ".1.2",
                           "1.2.",
                           "1.2.-3",
                           "-1.2.3",
                           "1.2.3+b+c",
                           "18446744073709551616.0.0",
                           "1.2.99999999999999999999",
                           "a.b.c"}) {
    SCOPED_TRACE(text);
    const auto version = parse_exact(text);
    ASSERT_FALSE(version.has_value()) << version->to_string();
    // A refusal has to come with a message.
    EXPECT_FALSE(version.error().empty());
  }
}

}  // namespace
