// Unit tests of the regular-expression engine: syntax, match priorities, classes, case folding, hostile input.
#include "url/detail/regex.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using velix::regex::Regex;

// Drives the regular-expression engine from tables: a pattern is compiled with its flags, run on a
// subject and held against a fixed result. The syntax table asks just whether compilation
// succeeds, while the match table turns capture spans into strings so that a whole result compares
// in one step. The remaining tests cover group numbering, case folding, subjects that ruin a
// backtracking matcher, and the limits on nesting and repetition. A compile result is asserted
// before it is dereferenced, so one pattern that wrongly fails to compile ends its test.
struct SyntaxCase {
  const char* pattern;
  const char* flags;
  bool accepted;
};

TEST(Regex, AcceptsAndRefusesSyntax) {
  // Backslashes are doubled for C++. Lookaround and backreferences are valid ECMAScript but are
  // refused here. The last rows fix the flags: "a" fails with none, with u and v together, with a
  // repeated flag and with x, and passes with "imsu".
  const SyntaxCase cases[] = {
      {"a|b", "u", true},
      {"(?:ab)+c*d?", "u", true},
      {"(?<name>x)(y)", "u", true},
      {"[a-z0-9_]", "u", true},
      {"[^\\/]+?", "v", true},
      {"[^]", "v", true},
      {"[]", "u", true},
      {"\\d\\w\\s\\D\\W\\S", "u", true},
      {"\\/\\.\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\^\\$\\\\", "u", true},
      {"\\u0041\\u{1F600}\\x41\\cA\\0\\t\\n", "u", true},
      {"\\uD83D\\uDE00", "u", true},
      {"a{2}b{2,}c{2,3}d{0,1}?", "u", true},
      {"^$\\b\\B", "u", true},
      {"[\\-a\\b]", "u", true},
      {"[[a-z]--a]", "v", true},
      {"[\\d&&[0-1]]", "v", true},
      {"[\\w--\\d]", "vi", true},
      {"(?=a)", "u", false},
      {"(?!a)", "u", false},
      {"(?<=a)", "u", false},
      {"(?<!a)", "u", false},
      {"(a)\\1", "u", false},
      {"(?<n>a)\\k<n>", "u", false},
      {"\\m", "u", false},
      {"\\H", "v", false},
      {"((?R))", "v", false},
      {"\\p{L}", "u", false},
      {"[\\q{abc}]", "v", false},
      {"a{2,1}", "u", false},
      {"*a", "u", false},
      {"a**", "u", false},
      {"^*", "u", false},
      {"(", "u", false},
      {")", "u", false},
      {"(?:a", "u", false},
      {"[a", "u", false},
      {"[b-a]", "u", false},
      {"[a-\\d]", "u", false},
      {"{", "u", false},
      {"}", "u", false},
      {"]", "u", false},
      {"a{", "u", false},
      {"a{1", "u", false},
      {"\\", "u", false},
      {"\\u{110000}", "u", false},
      {"\\x4", "u", false},
      {"\\01", "u", false},
      {"(?<a>x)(?<a>y)", "u", false},
      {"(?<1a>x)", "u", false},
      {"[(]", "v", false},
      {"[a&&&b]", "v", false},
      {"[a--b&&c]", "v", false},
      {"[aa&&b]", "v", false},
      {"[a!!b]", "v", false},
      {"a", "", false},
      {"a", "uu", false},
      {"a", "uv", false},
      {"a", "ux", false},
      {"a", "uii", false},
      {"a", "imsu", true},
  };
  for (const auto& c : cases) {
    auto compiled = Regex::compile(c.pattern, c.flags);
    // The message is read just when compilation failed, since a pattern that was wrongly accepted
    // holds no error to print.
    EXPECT_EQ(compiled.has_value(), c.accepted)
        << "/" << c.pattern << "/" << c.flags << (compiled ? "" : ": " + compiled.error().message);
  }
}

using Groups = std::vector<std::optional<std::string>>;

// Absence has two levels: an empty outer optional means no match, an empty element means a group
// that took no part. The latter differs from a group that matched "", as group 2 of "^(a+)(a*)$"
// does on "aaa".
struct MatchCase {
  const char* pattern;
  const char* flags;
  std::string subject;
  std::optional<Groups> expected;  // nullopt: no match
};

// Turns the spans into text, with the whole match at index 0 and the groups after it. Spans are
// byte offsets with an exclusive end: "(\\d+)" on "ab123c45" gives 2 to 5, and substr(2, 3) is
// "123".
std::optional<Groups> run(const Regex& regex, const std::string& subject) {
  auto captures = regex.exec(subject);
  if (!captures) return std::nullopt;
  Groups groups;
  for (const auto& span : *captures) {
    if (span) {
      groups.emplace_back(subject.substr(span->begin, span->end - span->begin));
    } else {
      // Keeps the slot of an unused group, so that later groups stay at their own index.
      groups.emplace_back(std::nullopt);
    }
  }
  return groups;
}

// The results ECMAScript's backtracking matcher gives; a Pike VM must reproduce its priorities exactly.
TEST(Regex, MatchesWithEcmaScriptPriorities) {
  const std::optional<std::string> undefined;
  // In "(a|ab)(c|bcd)(d*)" on "abcd", group 1 takes "a" first; at "b" the alternative c fails and
  // bcd succeeds, which leaves d* with "". A longest-match engine may split the text differently.
  const MatchCase cases[] = {
      {"^(a+)(a*)$", "u", "aaa", Groups{"aaa", "aaa", ""}},
      {"^(a+?)(a*)$", "u", "aaa", Groups{"aaa", "a", "aa"}},
      {"^(a*?)(a?)$", "u", "aa", Groups{"aa", "a", "a"}},
      // Leftmost alternative first, not the longest match.
      {"(a|ab)(c|bcd)(d*)", "u", "abcd", Groups{"abcd", "a", "bcd", ""}},
      {"a|ab", "u", "ab", Groups{"a"}},
      // Captures inside a repeated group are cleared at each iteration.
      {"^(?:(a)|b)+$", "u", "ab", Groups{"ab", undefined}},
      {"^(?:(a)|(b))+$", "u", "ab", Groups{"ab", undefined, "b"}},
      // An optional iteration that matches nothing does not count.
      {"^(.*)(.*)?$", "u", "foobar", Groups{"foobar", "foobar", undefined}},
      {"^(a*)*$", "u", "b", std::nullopt},
      {"^(a*)*b$", "u", "b", Groups{"b", undefined}},
      {"(\\d+)", "u", "ab123c45", Groups{"123", "123"}},
      {"a{2,3}", "u", "aaaa", Groups{"aaa"}},
      {"a{2,3}?", "u", "aaaa", Groups{"aa"}},
      {"a{2}", "u", "a", std::nullopt},
      {"^(?<year>\\d{4})-(?<month>\\d\\d)$", "u", "2024-05", Groups{"2024-05", "2024", "05"}},
      {"x*", "u", "", Groups{""}},
      {"^$", "u", "", Groups{""}},
      {"^$", "u", "a", std::nullopt},
      {"^.$", "u", "\n", std::nullopt},
      {"^.$", "us", "\n", Groups{"\n"}},
      {"^b$", "um", "a\nb", Groups{"b"}},
      {"^b$", "u", "a\nb", std::nullopt},
      {"\\bfoo\\b", "u", "a foo b", Groups{"foo"}},
      {"\\Bfoo", "u", "a foo", std::nullopt},
      {"^\\/foo\\/([^\\/]+?)$", "v", "/foo/bar", Groups{"/foo/bar", "bar"}},
      {"^\\/foo\\/([^\\/]+?)$", "v", "/foo/bar/baz", std::nullopt},
      // Code points, not bytes.
      {"^.$", "u", "\xC3\xA9", Groups{"\xC3\xA9"}},
      {"^\\u{1F600}$", "u", "\xF0\x9F\x98\x80", Groups{"\xF0\x9F\x98\x80"}},
      {"^\\uD83D\\uDE00$", "u", "\xF0\x9F\x98\x80", Groups{"\xF0\x9F\x98\x80"}},
      {"^[^a]$", "u", "\xF0\x9F\x98\x80", Groups{"\xF0\x9F\x98\x80"}},
      {"^[\\u00e0-\\u00ff]+$", "u", "\xC3\xA0\xC3\xBF", Groups{"\xC3\xA0\xC3\xBF"}},
      // Malformed UTF-8 reads as one U+FFFD per bad byte.
      {"^.\\u{FFFD}$", "u", "\xFF\xFE", Groups{"\xFF\xFE"}},
      {"^\\s+$", "u", " \t\xC2\xA0\xE3\x80\x80", Groups{" \t\xC2\xA0\xE3\x80\x80"}},
      // Set operations of the v flag.
      {"^[[a-z]--a]$", "v", "a", std::nullopt},
      {"^[[a-z]--a]$", "v", "b", Groups{"b"}},
      {"^[\\d&&[0-1]]$", "v", "2", std::nullopt},
      {"^[\\d&&[0-1]]$", "v", "1", Groups{"1"}},
      {"^[^[a-c][x-z]]+$", "v", "dw", Groups{"dw"}},
      {"^[^[a-c][x-z]]+$", "v", "dy", std::nullopt},
  };
  for (const auto& c : cases) {
    auto regex = Regex::compile(c.pattern, c.flags);
    ASSERT_TRUE(regex.has_value()) << c.pattern << ": " << regex.error().message;
    EXPECT_EQ(run(*regex, c.subject), c.expected) << "/" << c.pattern << "/" << c.flags << " on '" << c.subject << "'";
    // test() has to agree with exec() on whether there is a match.
    EXPECT_EQ(regex->test(c.subject), c.expected.has_value()) << c.pattern;
  }
}

TEST(Regex, ReportsGroupNamesAndCounts) {
  auto regex = Regex::compile("(a)(?<b>b)(?:c)(?<d>d)", "u");
  ASSERT_TRUE(regex.has_value());
  EXPECT_EQ(regex->group_count(), 3u);
  // Unnamed groups use up a number but are not listed, and (?:c) uses none, so b is 2 and d is 3.
  // The count of 3 leaves out the whole match.
  const std::vector<std::pair<std::string, std::size_t>> names{{"b", 2}, {"d", 3}};
  EXPECT_EQ(regex->group_names(), names);
}

struct FoldCase {
  const char* pattern;
  const char* subject;
  bool with_i;     // match expected with the "i" flag
  bool without_i;  // match expected without it
};

TEST(Regex, FoldsCaseOnCodePoints) {
  // "^[^a]$" on "A" turns round: with i, "A" folds to "a" and is excluded, without i it is just
  // another character. "^\\W$" must refuse "k" even with i, although the Kelvin sign, which folds
  // to k, is itself outside a-z.
  const FoldCase cases[] = {
      {"^abc$", "ABC", true, false},
      {"^[a-z]+$", "XYZ", true, false},
      {"^[^a]$", "A", false, true},
      {"^[^a]$", "b", true, true},
      {"^\\W$", "k", false, false},
      {"^\xC3\xA9$", "\xC3\x89", true, false},             // é / É
      {"^\xCF\x83$", "\xCE\xA3", true, false},             // σ / Σ
      {"^\xCF\x83$", "\xCF\x82", true, false},             // σ / ς
      {"^\xD0\xB4$", "\xD0\x94", true, false},             // д / Д
      {"^s$", "\xC5\xBF", true, false},                    // s / ſ
      {"^k$", "\xE2\x84\xAA", true, false},                // k / Kelvin sign
      {"^[\xC3\xA0-\xC3\xBE]$", "\xC3\x80", true, false},  // [à-þ] / À
      {"^\xC3\x9F$", "\xE1\xBA\x9E", true, false},         // ß / ẞ
      {"^1$", "1", true, true},
  };
  for (const auto& c : cases) {
    auto folded = Regex::compile(c.pattern, "ui");
    auto exact = Regex::compile(c.pattern, "u");
    ASSERT_TRUE(folded && exact) << c.pattern;
    EXPECT_EQ(folded->test(c.subject), c.with_i) << "/" << c.pattern << "/ui on " << c.subject;
    EXPECT_EQ(exact->test(c.subject), c.without_i) << "/" << c.pattern << "/u on " << c.subject;
  }
}

// Patterns that take exponential time in a backtracking engine finish in one pass here; a regression shows up as
// a test timeout, never as a timed assertion.
TEST(Regex, HostilePatternsStayLinear) {
  // One pattern with a subject made of a long run of `fill`, optionally closed by `tail`.
  struct Hostile {
    const char* pattern;
    char fill;
    char tail;  // appended to the subject; '\0' for none
    bool matches;
  };
  // Failure is the costly case, since a backtracking engine tries every way to split the run
  // before it gives up. Several patterns therefore appear twice, once without the tail they need
  // and once with it, to show that the quick refusal is not a plain inability to match.
  const Hostile cases[] = {
      {"^(a*)*b$", 'a', '\0', false},     {"^(a*)*b$", 'a', 'b', true},     {"^(a|a)*c$", 'a', '\0', false},
      {"^(a|a)*c$", 'a', 'c', true},      {"^(x+x+)+y$", 'x', '\0', false}, {"^(x+x+)+y$", 'x', 'y', true},
      {"(a*)*b", 'a', '\0', false},       {"(x+x+)+y", 'x', '\0', false},   {"(.*a){6}", 'a', '\0', true},
      {"^(\\w+\\s?)*$", 'w', '!', false},
  };
  for (const auto& c : cases) {
    auto regex = Regex::compile(c.pattern, "u");
    ASSERT_TRUE(regex.has_value()) << c.pattern;
    // The unanchored rows also weigh on an engine that starts again at each offset: 100,000 starts
    // over the rest of the run come to about 5 billion steps.
    std::string subject(100'000, c.fill);
    if (c.tail != '\0') subject.push_back(c.tail);
    auto match = regex->exec(subject);
    ASSERT_EQ(match.has_value(), c.matches) << c.pattern;
    if (c.matches) {
      // The greedy match must reach the end of the subject, so an early stop fails too. The text
      // is ASCII, so the byte offset equals the character count.
      EXPECT_EQ((*match)[0]->end, subject.size()) << c.pattern;
    }
  }
}

// Compilation must return an error for these patterns. A parser that recursed without a limit
// could exhaust the stack on 100,000 open groups.
TEST(Regex, RefusesAbsurdNestingAndSizeWithoutCrashing) {
  const std::string deep_groups = std::string(100'000, '(') + std::string(100'000, ')');
  const std::string deep_classes = std::string(100'000, '[') + std::string(100'000, ']');
  const std::string deep_noncapturing = [] {
    std::string s;
    for (int i = 0; i < 50'000; ++i) s += "(?:";
    return s + "a" + std::string(50'000, ')');
  }();
  // The counted rows are short to write but huge when expanded: (a{1000}){1000} asks for a million
  // copies, and the nested {10} counts multiply by ten at each level. The run of twenty nines does
  // not even fit in 64 bits, so reading the number must cope with overflow.
  for (const auto& [pattern, flags] : std::vector<std::pair<std::string, const char*>>{
           {deep_groups, "u"},
           {deep_classes, "v"},
           {deep_noncapturing, "u"},
           {"(a{1000}){1000}", "u"},
           {"a{1000000000}", "u"},
           {"a{99999999999999999999}", "u"},
           {"((((((((((a{10}){10}){10}){10}){10}){10}){10}){10}){10}){10})", "u"},
       }) {
    auto regex = Regex::compile(pattern, flags);
    // Prints the first 40 characters, because some patterns are 200,000 long.
    EXPECT_FALSE(regex.has_value()) << pattern.substr(0, 40);
  }
  // Nesting within the limit still compiles and matches.
  const std::string nested = std::string(100, '(') + "a" + std::string(100, ')');
  auto regex = Regex::compile(nested, "u");
  ASSERT_TRUE(regex.has_value()) << regex.error().message;
  // Stands well inside the nesting limit, so a limit lowered to below 100 shows up here.
  EXPECT_EQ(regex->group_count(), 100u);
  EXPECT_TRUE(regex->test("a"));
}

TEST(Regex, CountedRepetitionExpandsWithinBounds) {
  auto regex = Regex::compile("^a{3,5}$", "u");
  ASSERT_TRUE(regex.has_value());
  // A ceiling, not an exact size: three required copies of a and two optional ones should stay
  // under 20 instructions.
  EXPECT_LT(regex->program_size(), 20u);
  // Lengths 0 to 2 lie below the range and 6 and 7 above it, so both edges are checked from either
  // side.
  for (std::size_t n = 0; n <= 7; ++n) EXPECT_EQ(regex->test(std::string(n, 'a')), n >= 3 && n <= 5) << n;
}

}  // namespace
