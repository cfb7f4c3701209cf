// Tests of the label glob matcher: syntax, whole-text and UTF-8 matching, errors and worst-case inputs.
#include "support/glob.hpp"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

/// Copies `text` into a buffer of exactly its size so the sanitizers see any read past the end.
bool matches_exact(const velix::Glob& glob, std::string_view text) {
  // A vector and not a string, because a string keeps a terminator after its last character and a
  // read one past the end would go unnoticed.
  std::vector<char> buffer(text.begin(), text.end());
  return glob.matches(std::string_view(buffer.data(), buffer.size()));
}

struct MatchCase {
  const char* pattern;
  const char* text;
  bool expected;
};

// GoogleTest finds this overload through the namespace of MatchCase, so both must stay in the same
// one. Without it, failures would show the raw bytes of the struct, which are mostly pointers.
void PrintTo(const MatchCase& c, std::ostream* out) { *out << "`" << c.pattern << "` on `" << c.text << "`"; }

class GlobMatch : public testing::TestWithParam<MatchCase> {};

// Runs once per MatchCase. Both the pattern and the text are handed over without a terminator, so
// compiling and matching must each respect the given length.
TEST_P(GlobMatch, MatchesWholeText) {
  const auto& c = GetParam();
  // Stays alive until the match is done, so the test holds whether or not the glob keeps its own
  // copy of the pattern.
  std::vector<char> pattern(c.pattern, c.pattern + std::char_traits<char>::length(c.pattern));
  auto glob = velix::Glob::compile(std::string_view(pattern.data(), pattern.size()));
  ASSERT_TRUE(glob.has_value()) << glob.error();
  EXPECT_EQ(matches_exact(*glob, c.text), c.expected) << "pattern " << c.pattern << " text " << c.text;
}

// Two rows traced: "*aab" on "aaab" first tries an empty star, fails at the third 'a', then lets
// the star take one character and matches "aab". "*a?b" on "aaxab" fails because the last three
// characters, "xab", would have to start with 'a'. In the invalid UTF-8 rows, a stray C3 in the
// pattern does not match the first byte of a complete "é", since that is one character.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(
        // Literals: whole text, case-sensitive.
        MatchCase{"main", "main", true}, MatchCase{"main", "Main", false}, MatchCase{"main", "main ", false},
        MatchCase{"main", "mai", false}, MatchCase{"main", "mainx", false}, MatchCase{"main", "xmain", false},
        MatchCase{"main", "", false}, MatchCase{"", "", true}, MatchCase{"", "a", false},
        // Star: any run, including empty and "/".
        MatchCase{"*", "", true}, MatchCase{"*", "a/b/c", true}, MatchCase{"m*", "main", true},
        MatchCase{"*n", "main", true}, MatchCase{"m*n", "mn", true}, MatchCase{"m*n", "main/win", true},
        MatchCase{"m*n", "maim", false}, MatchCase{"a*b*c", "aXbYc", true}, MatchCase{"a*b*c", "acb", false},
        MatchCase{"**", "abc", true}, MatchCase{"a**b", "ab", true}, MatchCase{"*a", "banana", true},
        MatchCase{"*ana", "banana", true}, MatchCase{"*an", "banana", false},
        // Question mark: exactly one character.
        MatchCase{"?", "a", true}, MatchCase{"?", "", false}, MatchCase{"?", "ab", false},
        MatchCase{"ma?n", "main", true}, MatchCase{"ma?n", "man", false}, MatchCase{"?*", "", false},
        // Classes, ranges, negation, literal "]" and "-".
        MatchCase{"[abc]", "b", true}, MatchCase{"[abc]", "d", false}, MatchCase{"[abc]", "", false},
        MatchCase{"w[0-9]", "w7", true}, MatchCase{"w[0-9]", "wa", false}, MatchCase{"[a-cx-z]", "y", true},
        MatchCase{"[a-cx-z]", "m", false}, MatchCase{"[!a]", "b", true}, MatchCase{"[!a]", "a", false},
        MatchCase{"[^a]", "b", true}, MatchCase{"[^a]", "a", false}, MatchCase{"[!a]", "", false},
        MatchCase{"[]]", "]", true}, MatchCase{"[]a]", "a", true}, MatchCase{"[!]]", "]", false},
        MatchCase{"[!]]", "x", true}, MatchCase{"[a-]", "-", true}, MatchCase{"[-a]", "-", true},
        MatchCase{"[a-]", "b", false},
        // Metacharacters matched literally through a class; backslash is an ordinary character.
        MatchCase{"[*]", "*", true}, MatchCase{"[*]", "a", false}, MatchCase{"[?]", "?", true},
        MatchCase{"[[]", "[", true}, MatchCase{"a\\b", "a\\b", true}, MatchCase{"a\\*", "a\\xyz", true},
        MatchCase{"a\\*", "a*", false},
        // UTF-8: "?" and classes take one code point, not one byte.
        MatchCase{"?", "\xC3\xA9", true}, MatchCase{"??", "\xC3\xA9", false}, MatchCase{"?", "\xF0\x9F\x98\x80", true},
        MatchCase{"caf?", "caf\xC3\xA9", true}, MatchCase{"[\xC3\xA9]", "\xC3\xA9", true},
        MatchCase{"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true}, MatchCase{"[\xC3\xA0-\xC3\xBF]", "e", false},
        MatchCase{"[!\xC3\xA9]", "\xC3\xA9", false}, MatchCase{"[!\xC3\xA9]", "\xC3\xA8", true},
        MatchCase{"*\xC3\xA9", "caf\xC3\xA9", true}, MatchCase{"\xD0\xB0", "a", false},
        // Invalid UTF-8: each stray byte is one character of its own.
        MatchCase{"?", "\xFF", true}, MatchCase{"??", "\xC3", false}, MatchCase{"a?", "a\xC3", true},
        MatchCase{"\xC3*", "\xC3\xA9", false}, MatchCase{"*\xC3", "x\xC3", true}, MatchCase{"\xC3?", "\xC3\xA9", false},
        // Star backtracking over partial matches.
        MatchCase{"*aab", "aaab", true}, MatchCase{"*a?b", "aaxab", false}, MatchCase{"*a?b", "aaxb", true}));

struct BadCase {
  const char* pattern;
  // Only a fragment of the expected error, so the rest of the wording can change without breaking
  // the test.
  const char* message_part;
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << "`" << c.pattern << "`"; }

class GlobCompileError : public testing::TestWithParam<BadCase> {};

TEST_P(GlobCompileError, IsRejectedWithAReason) {
  const auto& c = GetParam();
  auto glob = velix::Glob::compile(c.pattern);
  ASSERT_FALSE(glob.has_value()) << c.pattern;
  EXPECT_NE(glob.error().find(c.message_part), std::string::npos) << glob.error();
}

// "[]" and "[!]" count as unclosed because a "]" in first place, also after the negation, is a
// literal member of the class. The position in "main[" is counted from zero, so the bracket is at
// byte 4. The last pattern has a valid range from 'a' to "é" but ends before any "]".
INSTANTIATE_TEST_SUITE_P(Cases, GlobCompileError,
                         testing::Values(BadCase{"[", "unclosed"}, BadCase{"a[bc", "unclosed"},
                                         BadCase{"[]", "unclosed"}, BadCase{"[!]", "unclosed"},
                                         BadCase{"[^", "unclosed"}, BadCase{"main[", "at byte 4"},
                                         BadCase{"[z-a]", "reversed range"}, BadCase{"[a-\xC3\xA9", "unclosed"}));

TEST(Glob, KeepsItsPatternText) {
  auto glob = velix::Glob::compile("ma*n");
  ASSERT_TRUE(glob.has_value());
  EXPECT_EQ(glob->pattern(), "ma*n");
}

// Many stars against a long text that almost matches: exponential backtracking would never finish here.
TEST(Glob, ManyStarsAgainstLongTextsFinish) {
  // Trying every way to place the four 'a' pieces in 20,000 characters would take about 20,000^4 /
  // 24, or 6.7 * 10^15 attempts.
  auto glob = velix::Glob::compile("*a*a*a*a*b");
  ASSERT_TRUE(glob.has_value());
  for (std::size_t length : {10u, 1000u, 20000u}) {
    const std::string text(length, 'a');
    EXPECT_FALSE(matches_exact(*glob, text)) << length;
    // The same text with its missing last letter, which shows that the quick refusal above does
    // not come from giving up on long input.
    EXPECT_TRUE(matches_exact(*glob, text + "b")) << length;
  }
  // "?" accepts any character, so every position is a plausible partial match and only the missing
  // 'c' decides the result.
  auto questions = velix::Glob::compile("*?*?*?*?*c");
  ASSERT_TRUE(questions.has_value());
  EXPECT_FALSE(matches_exact(*questions, std::string(20000, 'x')));
}

// Random patterns over a small alphabet, checked against the same pattern written as a regular expression.
TEST(Glob, AgreesWithARegularExpressionOracle) {
  // Each pair holds a glob piece and a regular expression of the same meaning. The pieces are
  // complete in themselves, brackets included, so any sequence of them is valid on both sides; two
  // stars in a row simply become two repeated classes. [\s\S] stands for any character, as "."
  // would leave out line breaks.
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"a", "a"}, {"b", "b"}, {"*", "[\\s\\S]*"}, {"?", "[\\s\\S]"}, {"[ab]", "[ab]"}, {"[!a]", "[^a]"}, {"/", "/"}};
  // The fixed seed and the plain modulo below give the same cases on every run and with every
  // standard library, which the library's distributions do not promise.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string pattern;
    std::string expression;
    // Zero to five pieces, against texts of zero to six characters. Empty patterns and texts are
    // possible, and the short sizes keep real matches frequent and the regular expressions cheap.
    const int parts = static_cast<int>(random() % 6);
    for (int i = 0; i < parts; ++i) {
      const auto& piece = pieces[random() % pieces.size()];
      pattern += piece.first;
      expression += piece.second;
    }
    std::string text;
    const int length = static_cast<int>(random() % 7);
    // No literal piece covers 'c', so it can only be matched by "*", "?" or "[!a]".
    for (int i = 0; i < length; ++i) text += "ab/c"[random() % 4];
    auto glob = velix::Glob::compile(pattern);
    ASSERT_TRUE(glob.has_value()) << pattern;
    // regex_match must consume the whole text, as the glob does; regex_search would also accept a
    // match inside it.
    EXPECT_EQ(matches_exact(*glob, text), std::regex_match(text, std::regex(expression)))
        << "pattern " << pattern << " text " << text;
  }
}

}  // namespace
