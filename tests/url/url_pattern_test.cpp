// Unit tests of URL Pattern: the remote grant pattern, the regex-free fast paths, and hostile constructor input.
#include "url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velix::UrlPattern;
using velix::UrlPatternInit;

// The grant rule: parse the constructor string, then an absent or empty search or hash, and an absent, empty or
// "/" pathname, become "*".
UrlPattern grant_pattern(std::string_view source) {
  auto init = UrlPattern::parse_constructor_string(source);
  EXPECT_TRUE(init.has_value());
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto pattern = UrlPattern::create(*init);
  EXPECT_TRUE(pattern.has_value()) << pattern.error().message;
  return std::move(*pattern);
}

TEST(UrlPatternGrant, ParsesTheHostedOriginPattern) {
  auto init = UrlPattern::parse_constructor_string("https://app.nubo.in/*");
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ(init->protocol, "https");
  EXPECT_EQ(init->username, std::nullopt);
  EXPECT_EQ(init->hostname, "app.nubo.in");
  EXPECT_EQ(init->port, "");
  EXPECT_EQ(init->pathname, "/*");
  EXPECT_EQ(init->search, std::nullopt);
  EXPECT_EQ(init->hash, std::nullopt);

  const UrlPattern pattern = grant_pattern("https://app.nubo.in/*");
  EXPECT_EQ(pattern.protocol(), "https");
  EXPECT_EQ(pattern.hostname(), "app.nubo.in");
  EXPECT_EQ(pattern.port(), "");
  EXPECT_EQ(pattern.pathname(), "/*");
  EXPECT_EQ(pattern.search(), "*");
  EXPECT_EQ(pattern.hash(), "*");
  EXPECT_FALSE(pattern.has_regexp_groups());
  // Every component is a fixed text or a wildcard: testing never runs the regular-expression engine.
  EXPECT_FALSE(pattern.needs_regex_engine());
}

TEST(UrlPatternGrant, AdmitsEveryUrlOfTheOriginAndNothingElse) {
  const UrlPattern pattern = grant_pattern("https://app.nubo.in/*");
  const std::vector<std::pair<const char*, bool>> cases{
      {"https://app.nubo.in/", true},
      {"https://app.nubo.in", true},
      {"https://app.nubo.in/index.html", true},
      {"https://app.nubo.in/a/b/c?x=1&y=2#frag", true},
      {"https://app.nubo.in/?", true},
      {"https://app.nubo.in/#", true},
      {"https://app.nubo.in:443/path", true},
      {"https://APP.NUBO.IN/path", true},
      {"https://app%2Enubo.in/", true},  // the same host once percent-decoded
      {"https://app.nubo.in/%2e%2e/x", true},
      {"https://app.nubo.in/a\nb", true},  // the URL parser drops the newline
      {"https://user:pass@app.nubo.in/", true},
      {"http://app.nubo.in/", false},
      {"wss://app.nubo.in/", false},
      {"https://evil.app.nubo.in/", false},
      {"https://app.nubo.in.evil.com/", false},
      {"https://app.nubo.in./", false},
      {"https://app.nubo.inn/", false},
      {"https://pp.nubo.in/", false},
      {"https://app.nubo.in:8443/", false},
      {"https://app.nubo.in:80/", false},
      {"https://app.nubo.in@evil.com/", false},
      {"https://app.nubo.in:443@evil.com/", false},
      {"https://evil.com/#@app.nubo.in/", false},
      {"https://evil.com/?https://app.nubo.in/", false},
      {"https://evil.com\\@app.nubo.in/", false},
      {"velix://localhost/", false},
      {"not a url", false},
  };
  for (const auto& [text, admitted] : cases) {
    auto tested = pattern.test(text);
    ASSERT_TRUE(tested.has_value()) << text;
    EXPECT_EQ(*tested, admitted) << text;
    if (auto url = velix::url::parse(text)) {
      EXPECT_EQ(pattern.test(*url), admitted) << text;
    }
  }
}

TEST(UrlPatternGrant, GroupsOfTheWildcardsWithoutTheEngine) {
  const UrlPattern pattern = grant_pattern("https://app.nubo.in/*");
  auto result = pattern.exec("https://app.nubo.in/deep/path?q=1#top");
  ASSERT_TRUE(result.has_value() && result->has_value());
  const auto& match = **result;
  EXPECT_EQ(match.pathname.input, "/deep/path");
  EXPECT_EQ(match.pathname.groups.at("0"), "deep/path");
  EXPECT_EQ(match.search.groups.at("0"), "q=1");
  EXPECT_EQ(match.hash.groups.at("0"), "top");
  EXPECT_TRUE(match.hostname.groups.empty());
}

TEST(UrlPattern, KnowsWhenTheEngineIsNeeded) {
  struct Case {
    const char* pattern;
    bool has_regexp_groups;
    bool needs_regex_engine;
  };
  const Case cases[] = {
      {"https://app.nubo.in/*", false, false},      {"https://app.nubo.in/fixed/path?q#h", false, false},
      {"https://*.nubo.in/*", false, false},        {"https://:sub.nubo.in/*", false, true},
      {"https://app.nubo.in/:id", false, true},     {"https://app.nubo.in/:id(\\d+)", true, true},
      {"https://app.nubo.in/*.html", false, false}, {"https://app.nubo.in/*/*", false, true},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern->has_regexp_groups(), c.has_regexp_groups) << c.pattern;
    EXPECT_EQ(pattern->needs_regex_engine(), c.needs_regex_engine) << c.pattern;
  }
  // A wildcard with fixed text around it, matched without the engine, agrees with the regular expression.
  auto suffix = UrlPattern::create("https://app.nubo.in/*.html");
  ASSERT_TRUE(suffix.has_value());
  EXPECT_EQ(suffix->test("https://app.nubo.in/a/b.html"), true);
  EXPECT_EQ(suffix->test("https://app.nubo.in/.html"), true);
  EXPECT_EQ(suffix->test("https://app.nubo.in/a.htm"), false);
  EXPECT_EQ(suffix->test("https://app.nubo.in/html"), false);
  auto subdomains = UrlPattern::create("https://*.nubo.in/*");
  ASSERT_TRUE(subdomains.has_value());
  EXPECT_EQ(subdomains->test("https://a.b.nubo.in/x"), true);
  EXPECT_EQ(subdomains->test("https://nubo.in/x"), false);
  EXPECT_EQ(subdomains->test("https://evilnubo.in/x"), false);
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
  const UrlPatternInit init{
      .protocol = "https", .hostname = "app.nubo.in", .pathname = "/Docs/*", .search = "Q=*", .hash = "Top"};
  auto pattern = UrlPattern::create(init, {.ignore_case = true});
  ASSERT_TRUE(pattern.has_value());
  EXPECT_EQ(pattern->test("https://app.nubo.in/docs/x?q=1#top"), true);
  EXPECT_EQ(pattern->test("https://app.nubo.in/DOCS/x?Q=1#TOP"), true);
  auto strict = UrlPattern::create("https://app.nubo.in/Docs/*");
  ASSERT_TRUE(strict.has_value());
  EXPECT_EQ(strict->test("https://app.nubo.in/docs/x"), false);
}

TEST(UrlPattern, RefusesJunkWithAnErrorValue) {
  const std::vector<std::string> errors{
      "",
      "/relative/without/base",
      "{",
      "}",
      "https://app.nubo.in/{",
      "https://app.nubo.in/{a{b}}",
      "https://app.nubo.in/(",
      "https://app.nubo.in/(?",
      "https://app.nubo.in/(a(b))",
      "https://app.nubo.in/(a)(?=b)",
      "https://app.nubo.in/:",
      "https://app.nubo.in/:a/:a",
      "https://app.nubo.in/\\",
      "https://app.nubo.in:99999/",
      "https://app nubo.in/",
      "(((((",
      ")))))",
      "\xFF\xFE://x",
      "https://[::1/",
      "https://app.nubo.in/" + std::string(100'000, '{'),
      "https://app.nubo.in/" + std::string(100'000, '('),
      "https://app.nubo.in/(" +
          [] {
            std::string nested;
            for (int i = 0; i < 10'000; ++i) nested += "(?:";
            return nested + "a" + std::string(10'000, ')');
          }() +
          ")",
  };
  for (const auto& text : errors) {
    auto pattern = UrlPattern::create(text);
    EXPECT_FALSE(pattern.has_value()) << text.substr(0, 60);
    if (!pattern) {
      EXPECT_FALSE(pattern.error().message.empty());
    }
  }
}

TEST(UrlPattern, HandlesHugeAndOddInputWithoutCrashing) {
  // Valid but large: the compiled pattern works, or the size limit refuses it with an error value.
  const std::string long_path = "https://app.nubo.in/" + std::string(1'000'000, 'a');
  auto fixed = UrlPattern::create(long_path);
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ(fixed->test(long_path), true);
  EXPECT_FALSE(fixed->needs_regex_engine());

  std::string many_groups = "https://app.nubo.in";
  for (int i = 0; i < 20'000; ++i) many_groups += "/:g" + std::to_string(i);
  auto grouped = UrlPattern::create(many_groups);
  EXPECT_FALSE(grouped.has_value());  // beyond the engine's size limit

  std::string some_groups = "https://app.nubo.in";
  std::string some_url = "https://app.nubo.in";
  for (int i = 0; i < 200; ++i) {
    some_groups.append("/:g").append(std::to_string(i));
    some_url.append("/").append(std::to_string(i));
  }
  auto moderate = UrlPattern::create(some_groups);
  ASSERT_TRUE(moderate.has_value()) << moderate.error().message;
  auto result = moderate->exec(some_url);
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ((*result)->pathname.groups.at("g199"), "199");

  // A hostile user regexp meets a long input and stays linear.
  auto hostile = UrlPattern::create("https://app.nubo.in/((?:a*)*b)");
  ASSERT_TRUE(hostile.has_value());
  EXPECT_EQ(hostile->test("https://app.nubo.in/" + std::string(100'000, 'a')), false);

  // Inputs that are not URLs are a non-match, not an error.
  auto pattern = UrlPattern::create("https://app.nubo.in/*");
  ASSERT_TRUE(pattern.has_value());
  for (const char* junk : {"", "::::", "https://", "\xFF\xFE", "https://[::1"}) {
    auto tested = pattern->test(junk);
    ASSERT_TRUE(tested.has_value()) << junk;
    EXPECT_FALSE(*tested) << junk;
  }
  // An init with a base URL beside it is the standard's TypeError.
  EXPECT_FALSE(pattern->test(UrlPatternInit{.pathname = "/"}, "https://app.nubo.in/").has_value());
  EXPECT_FALSE(UrlPattern::create(UrlPatternInit{}, "https://app.nubo.in/", {}).has_value());
}

}  // namespace
