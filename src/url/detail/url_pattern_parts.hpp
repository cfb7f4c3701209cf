// URL Pattern's private parts, shared by its tokenizer, parser, canonicalisation and url_pattern.cpp: tokens,
// parts and options, and the standard's algorithms between those files. Not for use outside src/url/.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/url_pattern.hpp"

namespace velix::detail {

/// A TypeError of the standard, as our error value.
[[nodiscard]] inline std::unexpected<UrlPatternError> type_error(std::string message) {
  return std::unexpected(UrlPatternError{std::move(message)});
}

// https://urlpattern.spec.whatwg.org/#tokens
enum class TokenType { open, close, regexp, name, char_, escaped_char, other_modifier, asterisk, end, invalid_char };

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // code point index in the pattern string
  std::string value;
};

enum class TokenizePolicy { strict, lenient };

// https://urlpattern.spec.whatwg.org/#parts
enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name{};
  std::string prefix{};
  std::string suffix{};
};

struct Options {
  std::string delimiter_code_point;
  std::string prefix_code_point;
  bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options, #hostname-options, #pathname-options
inline const Options default_options{"", "", false};
inline const Options hostname_options{".", "", false};
inline const Options pathname_options{"/", "/", false};

using EncodingCallback = std::expected<std::string, UrlPatternError> (*)(std::string_view);

/// A pattern string as code points; malformed UTF-8 reads as U+FFFD (pattern strings are USVStrings).
[[nodiscard]] std::u32string to_code_points(std::string_view s);
/// Code points back to UTF-8.
[[nodiscard]] std::string to_utf8(std::u32string_view s);
/// The first code point of a UTF-8 text, or 0 when it is empty.
[[nodiscard]] char32_t first_code_point(std::string_view s);
/// An ASCII digit as a code point.
[[nodiscard]] bool is_ascii_digit(char32_t c);
// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
[[nodiscard]] bool is_a_valid_name_code_point(char32_t code_point, bool first);
// https://urlpattern.spec.whatwg.org/#tokenize
[[nodiscard]] std::expected<std::vector<Token>, UrlPatternError> tokenize(std::u32string_view input,
                                                                          TokenizePolicy policy);
// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
[[nodiscard]] std::string escape_a_pattern_string(std::string_view input);
// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
[[nodiscard]] std::expected<std::vector<Part>, UrlPatternError> parse_a_pattern_string(
    std::string_view input, const Options& options, EncodingCallback encoding_callback);
// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
[[nodiscard]] std::pair<std::string, std::vector<std::string>> generate_a_regular_expression_and_name_list(
    const std::vector<Part>& part_list, const Options& options);
// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
[[nodiscard]] std::string generate_a_pattern_string(const std::vector<Part>& part_list, const Options& options);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_protocol(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_username(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_password(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_hostname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_an_ipv6_hostname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_port(
    std::string_view port_value, std::optional<std::string_view> protocol_value);
/// canonicalize a port without a protocol, as an encoding callback.
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_port_callback(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_pathname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_an_opaque_pathname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_search(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_a_hash(std::string_view value);

}  // namespace velix::detail
