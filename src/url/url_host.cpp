// WHATWG URL Standard host parsing: domains (with UTS #46 ToASCII), IPv4, IPv6 and opaque hosts.
// https://url.spec.whatwg.org/#host-parsing
#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

#include "support/ascii.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace velix::url {
namespace detail {
namespace {

// A forbidden host code point (https://url.spec.whatwg.org/#forbidden-host-code-point); only ASCII ones
// exist, so bytes can be tested directly.
constexpr bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaCloser>;

// UTS #46 processors, created once and immutable afterwards (ICU documents them as safe to share between
// threads). CheckBidi and CheckJoiners are always on, transitional processing always off.
const UIDNA* uts46(bool be_strict) {
  static const UidnaPtr lenient = [] {
    UErrorCode status = U_ZERO_ERROR;
    return UidnaPtr(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status));
  }();
  static const UidnaPtr strict = [] {
    UErrorCode status = U_ZERO_ERROR;
    return UidnaPtr(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_USE_STD3_RULES, &status));
  }();
  return be_strict ? strict.get() : lenient.get();
}

// Errors that UTS #46 only records when CheckHyphens or VerifyDnsLength is true.
constexpr std::uint32_t hyphen_and_length_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                                   UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                                   UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// domain parser ToASCII (https://url.spec.whatwg.org/#domain-parser-toascii): Unicode ToASCII with
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength set to beStrict.
std::optional<std::string> domain_parser_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  std::string output(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  output.data(), static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
      output.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    std::uint32_t errors = info.errors;
    if (!be_strict) errors &= ~hyphen_and_length_errors;
    if (errors != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return std::nullopt;
}

// IPv4 number parser (https://url.spec.whatwg.org/#ipv4-number-parser). Values are saturated just above
// 2^32: anything that large makes the IPv4 parser fail whichever part it is in.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 3-5. Pick the radix from a "0x"/"0X" or "0" prefix.
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return (0, true).
  if (input.empty()) return 0;
  // 7-8. Every code point must be a radix-R digit.
  constexpr std::uint64_t saturated = (std::uint64_t{1} << 32) + 1;
  std::uint64_t output = 0;
  for (char c : input) {
    const int value = ascii::hex_value(c);
    if (value < 0) return std::nullopt;
    const auto digit = static_cast<unsigned>(value);
    if (digit >= radix) return std::nullopt;
    output = output * radix + digit;
    if (output > saturated) output = saturated;
  }
  return output;
}

// Strictly splits on "." (https://infra.spec.whatwg.org/#strictly-split).
template <typename F>
void for_each_dot_part(std::string_view input, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      f(input.substr(start));
      return;
    }
    f(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// ends in a number checker (https://url.spec.whatwg.org/#ends-in-a-number-checker)
bool ends_in_a_number(std::string_view input) {
  // 2-3. Split on ".", dropping one trailing empty part.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // 4. Let last be the last item in parts.
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // 5. Only ASCII digits.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  // 6. Parses as an IPv4 number ("0x" followed by hex digits).
  return parse_ipv4_number(last).has_value();
}

// IPv4 serializer (https://url.spec.whatwg.org/#concept-ipv4-serializer)
std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  output.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

// IPv4 parser (https://url.spec.whatwg.org/#concept-ipv4-parser)
std::optional<std::string> parse_ipv4(std::string_view input) {
  // 1. Let parts be the result of strictly splitting input on ".".
  std::array<std::string_view, 4> parts{};
  std::size_t count = 0;
  for_each_dot_part(input, [&](std::string_view part) {
    if (count < parts.size()) parts[count] = part;
    ++count;
  });
  // 2. If the last item is the empty string (input ends in "."), remove it when there is more than one.
  if (!input.empty() && input.back() == '.' && count > 1) --count;
  // 4. More than four parts: failure.
  if (count > 4) return std::nullopt;
  // 5-6. Parse each part as an IPv4 number.
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto result = parse_ipv4_number(parts[i]);
    if (!result) return std::nullopt;
    numbers[i] = *result;
  }
  // 8. Any but the last item greater than 255: failure.
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // 9. The last item must be below 256^(5 - count).
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  // 10-14. Combine.
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t counter = 0; counter + 1 < count; ++counter) ipv4 += numbers[counter] << (8 * (3 - counter));
  return serialize_ipv4(static_cast<std::uint32_t>(ipv4));
}

// find the IPv6 address compressed piece index
// (https://url.spec.whatwg.org/#find-the-ipv6-address-compressed-piece-index)
std::optional<std::size_t> compressed_piece_index(const std::array<std::uint16_t, 8>& address) {
  std::optional<std::size_t> longest_index;
  std::size_t longest_size = 1;
  std::optional<std::size_t> found_index;
  std::size_t found_size = 0;
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    if (address[piece_index] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) found_index = piece_index;
      ++found_size;
    }
  }
  if (found_size > longest_size) return found_index;
  return longest_index;
}

// IPv6 serializer (https://url.spec.whatwg.org/#concept-ipv6-serializer), with the brackets of the host
// serializer around it.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string output = "[";
  const auto compress = compressed_piece_index(address);
  bool ignore0 = false;
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        output.push_back(hex[digit]);
        started = true;
      }
    }
    if (piece_index != 7) output.push_back(':');
  }
  output.push_back(']');
  return output;
}

constexpr int hex_digit(int c) { return c >= 0 && c < 0x80 ? ascii::hex_value(static_cast<char>(c)) : -1; }

// IPv6 parser (https://url.spec.whatwg.org/#concept-ipv6-parser)
std::optional<std::string> parse_ipv6(std::string_view input) {
  constexpr int eof = -1;
  // 1-4. address, pieceIndex, compress and pointer.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto c = [&]() -> int { return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : eof; };
  auto remaining_starts_with = [&](char ch) { return pointer + 1 < input.size() && input[pointer + 1] == ch; };

  // 5. A leading ":" must be the start of "::".
  if (c() == ':') {
    if (!remaining_starts_with(':')) return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. While c is not the EOF code point:
  while (c() != eof) {
    // 6.1. Too many pieces.
    if (piece_index == 8) return std::nullopt;
    // 6.2. Compression.
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3-6.4. Up to four hex digits.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && hex_digit(c()) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit(c()));
      ++pointer;
      ++length;
    }
    // 6.5. An embedded IPv4 address.
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != eof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4)
            ++pointer;
          else
            return std::nullopt;
        }
        if (c() < '0' || c() > '9') return std::nullopt;
        while (c() >= '0' && c() <= '9') {
          const unsigned number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece)
            ipv4_piece = number;
          else if (*ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // 6.6. A ":" must be followed by something.
    if (c() == ':') {
      ++pointer;
      if (c() == eof) return std::nullopt;
    } else if (c() != eof) {
      // 6.7. Anything else is an invalid code point.
      return std::nullopt;
    }
    // 6.9-6.10. Store the piece.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. Move the pieces after the compression to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Without compression there must be eight pieces.
    return std::nullopt;
  }
  return serialize_ipv6(address);
}

// opaque-host parser (https://url.spec.whatwg.org/#concept-opaque-host-parser)
std::optional<std::string> parse_opaque_host(std::string_view input) {
  // 1. A forbidden host code point is failure.
  for (char c : input)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  // 4. UTF-8 percent-encode with the C0 control percent-encode set.
  return percent_encode(input, EncodeSet::c0_control);
}

}  // namespace
}  // namespace detail

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  // https://url.spec.whatwg.org/#concept-domain-to-ascii
  // 1-3. With beStrict, the strict result is the answer.
  if (be_strict) {
    auto strict_result = detail::domain_parser_to_ascii(domain, true);
    if (!strict_result) return std::unexpected(ParseError{"domain to ASCII failed"});
    return std::move(*strict_result);
  }
  std::string result;
  if (ascii::is_ascii(domain)) {
    // 5. An ASCII domain is only lowercased, whatever ToASCII would say about it.
    result = ascii::lower(domain);
  } else {
    // 6. Otherwise run ToASCII with beStrict false.
    auto lenient = detail::domain_parser_to_ascii(domain, false);
    if (!lenient) return std::unexpected(ParseError{"domain to ASCII failed"});
    result = std::move(*lenient);
  }
  // 7. The empty string is failure.
  if (result.empty()) return std::unexpected(ParseError{"empty domain"});
  // 8. A forbidden domain code point is failure.
  for (char c : result)
    if (detail::is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return std::unexpected(ParseError{"forbidden domain code point"});
  return result;
}

std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
  // 1. Bracketed input is an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(ParseError{"IPv6 unclosed"});
    auto address = detail::parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(ParseError{"invalid IPv6 address"});
    return std::move(*address);
  }
  // 2. Non-special URLs have opaque hosts.
  if (is_opaque) {
    auto host = detail::parse_opaque_host(input);
    if (!host) return std::unexpected(ParseError{"forbidden host code point"});
    return std::move(*host);
  }
  // 3. The callers never pass the empty string here; treat it as failure rather than trust that.
  if (input.empty()) return std::unexpected(ParseError{"empty host"});
  // 5. UTF-8 decode without BOM the percent-decoding of input. The input is already valid UTF-8, so
  // without a "%" both steps leave it as it is.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos || !is_valid_utf8(input)) {
    decoded = utf8_decode_lossy(percent_decode(input));
    domain = decoded;
  }
  // 6-7. Run the domain parser with beStrict false.
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return std::unexpected(std::move(ascii_domain.error()));
  // 8. A domain that ends in a number is an IPv4 address or failure.
  if (detail::ends_in_a_number(*ascii_domain)) {
    auto address = detail::parse_ipv4(*ascii_domain);
    if (!address) return std::unexpected(ParseError{"invalid IPv4 address"});
    return std::move(*address);
  }
  // 9. Return asciiDomain.
  return std::move(*ascii_domain);
}

}  // namespace velix::url
