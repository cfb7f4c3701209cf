// URL Pattern: the canonicalisation callbacks, through the URL parser.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#include <utility>

#include "support/ascii.hpp"
#include "url/detail/url_pattern_parts.hpp"
#include "url/url.hpp"

namespace velix::detail {
namespace {

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
url::Url create_a_dummy_url() {
  // The literal is a complete absolute URL, so each canonicaliser below starts from a populated
  // record, changes the one component it cares about and reads just that component back.
  auto dummy = url::parse("https://dummy.invalid/");
  return dummy ? *dummy : url::Url{};
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
std::expected<std::string, UrlPatternError> canonicalize_a_protocol(std::string_view value) {
  // An empty protocol has to return here: "://dummy.invalid/" has no scheme and would be reported
  // as an error.
  if (value.empty()) return std::string();
  // The value passes through the whole URL parser as the scheme of a throwaway URL, so "HTTPS"
  // comes back as "https" and text that cannot be a scheme fails the parse.
  auto parse_result = url::parse(std::string(value) + "://dummy.invalid/");
  if (!parse_result) return type_error("invalid URL pattern: invalid protocol '" + std::string(value) + "'");
  return parse_result->scheme;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
std::expected<std::string, UrlPatternError> canonicalize_a_username(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy_url = create_a_dummy_url();
  // Writing through the URL's own setter and reading the field back gives the username in the form
  // a URL record stores.
  dummy_url.set_username(value);
  return dummy_url.username;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
std::expected<std::string, UrlPatternError> canonicalize_a_password(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy_url = create_a_dummy_url();
  dummy_url.set_password(value);
  return dummy_url.password;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
std::expected<std::string, UrlPatternError> canonicalize_a_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy_url = create_a_dummy_url();
  // With a state override the parser starts at the hostname and writes into dummy_url, replacing
  // its host; a false result means the text is not a valid hostname.
  if (!url::basic_parse_with_override(value, dummy_url, url::State::hostname)) {
    return type_error("invalid URL pattern: invalid hostname '" + std::string(value) + "'");
  }
  return dummy_url.host.value_or("");
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
std::expected<std::string, UrlPatternError> canonicalize_an_ipv6_hostname(std::string_view value) {
  std::string result;
  // Only the character set is checked, not the address as a whole, so a piece of one is accepted:
  // "[2001:DB" becomes "[2001:db". An empty value skips the loop and yields an empty string.
  for (char c : value) {
    if (!ascii::is_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return type_error("invalid URL pattern: invalid IPv6 hostname '" + std::string(value) + "'");
    }
    result.push_back(ascii::to_lower(c));
  }
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
std::expected<std::string, UrlPatternError> canonicalize_a_port(std::string_view port_value,
                                                                std::optional<std::string_view> protocol_value) {
  if (port_value.empty()) return std::string();
  url::Url dummy_url = create_a_dummy_url();
  // The scheme lets the parser recognise and drop the default port. Without a protocol no port is a default
  // one: the dummy URL's "https" would otherwise turn the fixed text "443" of a port pattern such as "443*" into
  // nothing, and the pattern into a wildcard.
  dummy_url.scheme = protocol_value ? std::string(*protocol_value) : std::string("dummy");
  if (!url::basic_parse_with_override(port_value, dummy_url, url::State::port)) {
    return type_error("invalid URL pattern: invalid port '" + std::string(port_value) + "'");
  }
  // The port is held as a number, so "0080" without a protocol comes back as "80". It is absent
  // when it equals the scheme's default: "443" with "https" yields an empty string.
  return dummy_url.port ? std::to_string(*dummy_url.port) : std::string();
}

// Has the one-argument shape that the pattern parser calls its encoding callback with. Passing no
// protocol means that no port text is dropped as a default.
std::expected<std::string, UrlPatternError> canonicalize_a_port_callback(std::string_view value) {
  return canonicalize_a_port(value, std::nullopt);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
std::expected<std::string, UrlPatternError> canonicalize_a_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // "/-" keeps the parser from adding a slash or collapsing a leading dot; it is removed again below.
  std::string modified_value = leading_slash ? "" : "/-";
  modified_value += value;
  url::Url dummy_url = create_a_dummy_url();
  // Path parsing appends segments, and the dummy URL already holds the empty segment of its "/",
  // which would otherwise stay in front of the result.
  dummy_url.path.clear();
  (void)url::basic_parse_with_override(modified_value, dummy_url, url::State::path_start);
  std::string result = dummy_url.pathname();
  // Traced for "foo": the parser sees "/-foo", pathname() gives "/-foo", and dropping two
  // characters leaves "foo". The size test matters because substr throws when the start lies
  // beyond the end.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
std::expected<std::string, UrlPatternError> canonicalize_an_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy_url = create_a_dummy_url();
  // The dummy URL has a list path, so it is switched to an opaque path holding one empty string
  // before the parser is started in the opaque_path state.
  dummy_url.has_opaque_path = true;
  dummy_url.path = {""};
  if (!url::basic_parse_with_override(value, dummy_url, url::State::opaque_path)) {
    return type_error("invalid URL pattern: invalid pathname '" + std::string(value) + "'");
  }
  return dummy_url.pathname();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
std::expected<std::string, UrlPatternError> canonicalize_a_search(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy_url = create_a_dummy_url();
  // The query must be present but empty, not null, so the parser has a string to append to.
  dummy_url.query = "";
  (void)url::basic_parse_with_override(value, dummy_url, url::State::query);
  return dummy_url.query.value_or("");
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
std::expected<std::string, UrlPatternError> canonicalize_a_hash(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy_url = create_a_dummy_url();
  // As with the query, an empty fragment gives the parser a present string to extend.
  dummy_url.fragment = "";
  (void)url::basic_parse_with_override(value, dummy_url, url::State::fragment);
  return dummy_url.fragment.value_or("");
}

}  // namespace velix::detail
