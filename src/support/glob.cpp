// Glob patterns for labels: compiling to tokens and the star-backtracking whole-text matcher.
#include "support/glob.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace velix {

namespace detail {
namespace {

/// A decoded character: a Unicode code point, or 0x110000 + byte for a byte that starts no valid sequence.
struct Char {
  char32_t value;
  std::size_t length;
};

constexpr char32_t invalid_byte_base = 0x110000;

/// Decodes the character at `pos` (pos < text.size()); a byte that starts no valid sequence is a character of
/// its own, distinct from every code point.
Char decode_char(std::string_view text, std::size_t pos) {
  const utf8::Decoded decoded = utf8::decode(text, pos);
  if (!decoded.valid) return {invalid_byte_base + decoded.code_point, 1};
  return {decoded.code_point, decoded.length};
}

bool class_contains(const Glob::Token& token, char32_t c) {
  const bool member = std::any_of(token.ranges.begin(), token.ranges.end(),
                                  [c](const auto& range) { return range.first <= c && c <= range.second; });
  return member != token.negated;
}

/// Parses the class whose "[" is at `open`; on success returns the position after its "]".
std::expected<std::size_t, std::string> parse_class(std::string_view pattern, std::size_t open, Glob::Token& token) {
  const auto unclosed = [&] {
    return std::unexpected("glob pattern `" + std::string(pattern) + "`: unclosed \"[\" at byte " +
                           std::to_string(open));
  };
  std::size_t pos = open + 1;
  if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
    token.negated = true;
    ++pos;
  }
  // A "]" right after the opening (or its negation mark) is a member, not the end.
  bool first = true;
  while (true) {
    if (pos >= pattern.size()) return unclosed();
    if (pattern[pos] == ']' && !first) return pos + 1;
    first = false;
    const Char low = decode_char(pattern, pos);
    pos += low.length;
    // "-" between two members makes a range; before the closing "]" or at the end it is a member.
    if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
      const Char high = decode_char(pattern, pos + 1);
      if (high.value < low.value) {
        return std::unexpected("glob pattern `" + std::string(pattern) + "`: reversed range in \"[\" at byte " +
                               std::to_string(open));
      }
      pos += 1 + high.length;
      token.ranges.emplace_back(low.value, high.value);
    } else {
      token.ranges.emplace_back(low.value, low.value);
    }
  }
}

/// Whether the literal `token` matches `text` at `pos` without ending inside a character of the text.
bool literal_matches_at(const Glob::Token& token, std::string_view text, std::size_t pos) {
  const std::string& literal = token.text;
  if (text.size() - pos < literal.size() || text.compare(pos, literal.size(), literal) != 0) return false;
  if (pos + literal.size() == text.size()) return true;
  // Bytes agree; only a stray lead byte at the literal's end could have swallowed part of a longer
  // character of the text, so the text's character there must end where the literal does.
  return decode_char(text, pos + token.last_char).length == literal.size() - token.last_char;
}

}  // namespace
}  // namespace detail

std::expected<Glob, std::string> Glob::compile(std::string_view pattern) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    if (c == '*') {
      // A run of stars matches what one star matches; keeping one keeps backtracking linear.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::any_run) {
        glob.tokens_.push_back({Token::Kind::any_run, false, {}, 0, {}});
      }
      ++pos;
    } else if (c == '?') {
      glob.tokens_.push_back({Token::Kind::any_one, false, {}, 0, {}});
      ++pos;
    } else if (c == '[') {
      Token token{Token::Kind::char_class, false, {}, 0, {}};
      auto end = detail::parse_class(pattern, pos, token);
      if (!end) return std::unexpected(std::move(end.error()));
      glob.tokens_.push_back(std::move(token));
      pos = *end;
    } else {
      const std::size_t length = detail::decode_char(pattern, pos).length;
      if (glob.tokens_.empty() || glob.tokens_.back().kind != Token::Kind::literal) {
        glob.tokens_.push_back({Token::Kind::literal, false, {}, 0, {}});
      }
      Token& literal = glob.tokens_.back();
      literal.last_char = literal.text.size();
      literal.text.append(pattern.substr(pos, length));
      pos += length;
    }
  }
  glob.literal_only_ =
      glob.tokens_.empty() || (glob.tokens_.size() == 1 && glob.tokens_[0].kind == Token::Kind::literal);
  return glob;
}

bool Glob::matches(std::string_view text) const {
  if (literal_only_) return text == pattern_;
  // Two pointers with one saved star: on a mismatch only the latest star takes one more character, since any
  // extension of an earlier star is covered by the latest one. At most O(tokens × text) steps.
  constexpr std::size_t no_star = static_cast<std::size_t>(-1);
  std::size_t token_index = 0;
  std::size_t pos = 0;
  std::size_t star_token = no_star;
  std::size_t star_pos = 0;
  while (true) {
    if (token_index < tokens_.size()) {
      const Token& token = tokens_[token_index];
      bool advanced = false;
      switch (token.kind) {
        case Token::Kind::any_run:
          if (token_index + 1 == tokens_.size()) return true;  // a final star takes the rest
          star_token = token_index;
          star_pos = pos;
          ++token_index;
          continue;
        case Token::Kind::literal:
          if (detail::literal_matches_at(token, text, pos)) {
            pos += token.text.size();
            advanced = true;
          }
          break;
        case Token::Kind::any_one:
          if (pos < text.size()) {
            pos += detail::decode_char(text, pos).length;
            advanced = true;
          }
          break;
        case Token::Kind::char_class:
          if (pos < text.size()) {
            const auto c = detail::decode_char(text, pos);
            if (detail::class_contains(token, c.value)) {
              pos += c.length;
              advanced = true;
            }
          }
          break;
      }
      if (advanced) {
        ++token_index;
        continue;
      }
    } else if (pos == text.size()) {
      return true;
    }
    if (star_token == no_star || star_pos >= text.size()) return false;
    star_pos += detail::decode_char(text, star_pos).length;
    pos = star_pos;
    token_index = star_token + 1;
  }
}

}  // namespace velix
