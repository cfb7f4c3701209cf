// Glob patterns for window and web view labels: "*", "?" and bracket classes, matched against a whole text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velix {

/// A compiled glob pattern.
///
/// Syntax: "*" matches any run of characters (including "/"), "?" exactly one character, "[...]" one character
/// of a class ("[abc]", ranges "[a-z]", negation "[!a]" or "[^a]"; a "]" right after the opening bracket or
/// its negation mark is a literal member; a "-" first or last is literal). Every other character, the
/// backslash included, stands for itself: there are no backslash escapes, a metacharacter is matched
/// literally by putting it in a class ("[*]", "[?]", "[[]"). Characters are Unicode code points of UTF-8
/// text; a byte that is not part of a valid UTF-8 sequence counts as one character on its own.
/// Matching is case-sensitive, covers the whole text and costs at most O(pattern × text) steps.
class Glob {
 public:
  /// Compiles `pattern`; an unclosed "[" or a reversed range is an error whose text names the problem.
  [[nodiscard]] static std::expected<Glob, std::string> compile(std::string_view pattern);

  /// True when the whole of `text` matches the pattern.
  [[nodiscard]] bool matches(std::string_view text) const;

  /// The pattern text this glob was compiled from.
  [[nodiscard]] const std::string& pattern() const { return pattern_; }

  /// One element of a compiled pattern; public so the matcher's helpers can see it.
  struct Token {
    enum class Kind : std::uint8_t { literal, any_one, any_run, char_class };
    Kind kind;
    bool negated = false;                               ///< char_class only
    std::string text;                                   ///< literal only: a run of bytes compared as is
    std::size_t last_char = 0;                          ///< literal only: where the last character of `text` starts
    std::vector<std::pair<char32_t, char32_t>> ranges;  ///< char_class only: inclusive code point ranges
  };

 private:
  Glob() = default;
  std::string pattern_;
  std::vector<Token> tokens_;
  bool literal_only_ = false;  ///< the common case "main": a plain comparison
};

}  // namespace velix
