// URL Pattern: pattern strings as code points, and the tokenizer.
// https://urlpattern.spec.whatwg.org/#tokenizing
#include <array>
#include <utility>

#include "support/ascii.hpp"
#include "support/utf8.hpp"
#include "url/detail/regex_unicode.hpp"
#include "url/detail/url_pattern_parts.hpp"

namespace velix::detail {
namespace {

void append_utf8(std::string& out, char32_t cp) { utf8::append(out, cp); }

// Working state of tokenize. index marks where the current token starts and next_index is the read
// cursor, which may run ahead while a name or regexp group is scanned. Adding a token moves index
// on, and that is what drives the main loop.
struct Tokenizer {
  // This is a view, so the caller's code points must stay alive while tokenizing.
  std::u32string_view input;
  TokenizePolicy policy = TokenizePolicy::strict;
  std::vector<Token> token_list{};
  std::size_t index = 0;
  std::size_t next_index = 0;
  char32_t code_point = 0;
};

// https://urlpattern.spec.whatwg.org/#get-the-next-code-point
void get_the_next_code_point(Tokenizer& tokenizer) {
  // Reads without a bounds check, so next_index must be below the input length; callers test this
  // before they look ahead.
  tokenizer.code_point = tokenizer.input[tokenizer.next_index];
  ++tokenizer.next_index;
}

// https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
void seek_and_get_the_next_code_point(Tokenizer& tokenizer, std::size_t index) {
  tokenizer.next_index = index;
  get_the_next_code_point(tokenizer);
}

// https://urlpattern.spec.whatwg.org/#add-a-token
void add_a_token(Tokenizer& tokenizer, TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
  // The token records index as its position, so index may advance only afterwards. The value has a
  // start of its own because it can leave out syntax characters.
  tokenizer.token_list.push_back(
      Token{type, tokenizer.index, to_utf8(tokenizer.input.substr(value_position, value_length))});
  tokenizer.index = next_position;
}

// https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
void add_a_token_with_default_length(Tokenizer& tokenizer, TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
  // The value runs up to where the next token starts: for ":id" at position 0, next_position 3 and
  // value_position 1 give "id".
  add_a_token(tokenizer, type, next_position, value_position, next_position - value_position);
}

// https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
void add_a_token_with_default_position_and_length(Tokenizer& tokenizer, TokenType type) {
  add_a_token_with_default_length(tokenizer, type, tokenizer.next_index, tokenizer.index);
}

// https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
[[nodiscard]] bool process_a_tokenizing_error(Tokenizer& tokenizer, std::size_t next_position,
                                              std::size_t value_position) {
  // 1. If policy is "strict", throw a TypeError (the caller turns false into the error).
  if (tokenizer.policy == TokenizePolicy::strict) return false;
  // Under any other policy the faulty span becomes an invalid_char token, and scanning resumes at
  // next_position.
  add_a_token_with_default_length(tokenizer, TokenType::invalid_char, next_position, value_position);
  return true;
}

}  // namespace

// Decodes UTF-8 and does not fail: each byte that cannot start a well-formed sequence becomes
// U+FFFD.
std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length. Zero marks a byte that cannot lead, such
    // as a stray continuation byte.
    std::size_t length = b0 < 0x80             ? 1
                         : (b0 & 0xE0) == 0xC0 ? 2
                         : (b0 & 0xF0) == 0xE0 ? 3
                         : (b0 & 0xF8) == 0xF0 ? 4
                                               : 0;
    char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    // A sequence cut off by the end of the string is rejected here, which also keeps the loop
    // below within bounds.
    bool ok = length != 0 && i + length <= s.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      // Each continuation byte adds six bits: for C3 A9, 0x03 shifted left by six and combined
      // with 0x29 gives U+00E9.
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::array<char32_t, 5> min_for_length{0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values above U+10FFFF. C0 AF, for example, decodes to
    // 0x2F, which is below the two-byte minimum of 0x80.
    if (ok && (cp < min_for_length[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    out.push_back(ok ? cp : char32_t{0xFFFD});
    // After an error only one byte is skipped, so valid text behind it survives: E2 82 followed by
    // "a" gives two U+FFFD and then "a".
    i += ok ? length : 1;
  }
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

char32_t first_code_point(std::string_view s) {
  // Four bytes hold the longest UTF-8 sequence, so the rest of the string need not be decoded. An
  // empty string gives 0.
  const std::u32string cps = to_code_points(s.substr(0, std::min<std::size_t>(s.size(), 4)));
  return cps.empty() ? 0 : cps[0];
}

// The ASCII test must come before the narrowing cast, or U+0130 could be cut down to 0x30 and pass
// for the digit "0".
bool is_ascii_digit(char32_t c) { return ascii::is_ascii(c) && ascii::is_digit(static_cast<char>(c)); }

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_a_valid_name_code_point(char32_t code_point, bool first) {
  // The first code point of a name follows a stricter rule than the rest, so "a1" is a name but
  // "1a" is not.
  return first ? regex::detail::is_id_start(code_point) : regex::detail::is_id_continue(code_point);
}

// https://urlpattern.spec.whatwg.org/#tokenize
std::expected<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input, TokenizePolicy policy) {
  Tokenizer tokenizer{.input = input, .policy = policy};
  tokenizer.token_list.reserve(input.size() + 1);  // at most one token per code point, and "end"
  const auto error = [](std::string_view what) { return type_error("invalid URL pattern: " + std::string(what)); };
  const std::size_t length = input.size();
  // 4. While tokenizer's index is less than input's code point length:
  while (tokenizer.index < length) {
    // Each round starts again from index, which discards any lookahead that the previous token
    // left in next_index.
    seek_and_get_the_next_code_point(tokenizer, tokenizer.index);
    const char32_t c = tokenizer.code_point;
    if (c == U'*') {
      add_a_token_with_default_position_and_length(tokenizer, TokenType::asterisk);
      continue;
    }
    if (c == U'+' || c == U'?') {
      add_a_token_with_default_position_and_length(tokenizer, TokenType::other_modifier);
      continue;
    }
    if (c == U'\\') {
      // A trailing backslash escapes nothing.
      if (tokenizer.index == length - 1) {
        if (!process_a_tokenizing_error(tokenizer, tokenizer.next_index, tokenizer.index)) {
          return error("trailing backslash");
        }
        continue;
      }
      // The value starts after the backslash, so "\*" yields an escaped_char token with the value
      // "*".
      const std::size_t escaped_index = tokenizer.next_index;
      get_the_next_code_point(tokenizer);
      add_a_token_with_default_length(tokenizer, TokenType::escaped_char, tokenizer.next_index, escaped_index);
      continue;
    }
    if (c == U'{') {
      add_a_token_with_default_position_and_length(tokenizer, TokenType::open);
      continue;
    }
    if (c == U'}') {
      add_a_token_with_default_position_and_length(tokenizer, TokenType::close);
      continue;
    }
    if (c == U':') {
      std::size_t name_position = tokenizer.next_index;
      const std::size_t name_start = name_position;
      while (name_position < length) {
        seek_and_get_the_next_code_point(tokenizer, name_position);
        const bool first_code_point = name_position == name_start;
        if (!is_a_valid_name_code_point(tokenizer.code_point, first_code_point)) break;
        // Advances only past accepted code points. The one that ends the name has been read too,
        // so next_index is already beyond it and name_position has to be used as the end.
        name_position = tokenizer.next_index;
      }
      // A colon with no name after it is an error. When the policy tolerates it, the invalid token
      // covers the colon alone.
      if (name_position <= name_start) {
        if (!process_a_tokenizing_error(tokenizer, name_start, tokenizer.index)) return error("missing group name");
        continue;
      }
      add_a_token_with_default_length(tokenizer, TokenType::name, name_position, name_start);
      continue;
    }
    if (c == U'(') {
      std::size_t depth = 1;
      std::size_t regexp_position = tokenizer.next_index;
      const std::size_t regexp_start = regexp_position;
      bool failed = false;
      // The flag is needed because a break leaves only the inner loop; the outer loop must then
      // start over. A tolerated error covers just the "(", so the text after it is tokenized again
      // as ordinary pattern text.
      const auto regexp_error = [&]() -> bool {
        failed = true;
        return process_a_tokenizing_error(tokenizer, regexp_start, tokenizer.index);
      };
      while (regexp_position < length) {
        seek_and_get_the_next_code_point(tokenizer, regexp_position);
        // Regular expressions in patterns are ASCII only.
        if (!ascii::is_ascii(tokenizer.code_point)) {
          if (!regexp_error()) return error("non-ASCII character in a regexp group");
          break;
        }
        // A group cannot start with "?" (no lookaround or named groups at the top).
        if (regexp_position == regexp_start && tokenizer.code_point == U'?') {
          if (!regexp_error()) return error("regexp group starts with '?'");
          break;
        }
        if (tokenizer.code_point == U'\\') {
          if (regexp_position == length - 1) {
            if (!regexp_error()) return error("trailing backslash in a regexp group");
            break;
          }
          // The escaped character is consumed together with its backslash, so "\(" and "\)" do not
          // affect the depth.
          get_the_next_code_point(tokenizer);
          if (!ascii::is_ascii(tokenizer.code_point)) {
            if (!regexp_error()) return error("non-ASCII character in a regexp group");
            break;
          }
          regexp_position = tokenizer.next_index;
          continue;
        }
        if (tokenizer.code_point == U')') {
          --depth;
          if (depth == 0) {
            regexp_position = tokenizer.next_index;
            break;
          }
        } else if (tokenizer.code_point == U'(') {
          ++depth;
          // A "(" at the very end has nothing after it, so this test must come before the
          // lookahead below.
          if (regexp_position == length - 1) {
            if (!regexp_error()) return error("unbalanced regexp group");
            break;
          }
          const std::size_t temporary_position = tokenizer.next_index;
          get_the_next_code_point(tokenizer);
          // Nested groups must be non-capturing or named: "(?".
          if (tokenizer.code_point != U'?') {
            if (!regexp_error()) return error("capturing group inside a regexp group");
            break;
          }
          // The lookahead is undone so that the next round examines the "?" itself.
          tokenizer.next_index = temporary_position;
        }
        regexp_position = tokenizer.next_index;
      }
      if (failed) continue;
      // The input ran out before the opening parenthesis was closed.
      if (depth != 0) {
        if (!process_a_tokenizing_error(tokenizer, regexp_start, tokenizer.index)) {
          return error("unbalanced regexp group");
        }
        continue;
      }
      // The position is already past the closing ")", hence the minus one: for "(ab)" at 0 the
      // start is 1 and the position 4, which gives 2.
      const std::size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (!process_a_tokenizing_error(tokenizer, regexp_start, tokenizer.index)) {
          return error("empty regexp group");
        }
        continue;
      }
      // The length is passed explicitly because the value stops before the ")" while the next
      // token starts after it.
      add_a_token(tokenizer, TokenType::regexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    // Everything else is literal text, including a ")" that closes no group.
    add_a_token_with_default_position_and_length(tokenizer, TokenType::char_);
  }
  // The end token is empty and is present even for empty input. The pattern parser depends on it
  // to stop without bounds checks.
  add_a_token_with_default_length(tokenizer, TokenType::end, tokenizer.index, tokenizer.index);
  return std::move(tokenizer.token_list);
}

}  // namespace velix::detail
