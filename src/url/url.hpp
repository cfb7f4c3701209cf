// WHATWG URL Standard: the basic URL parser, serialisers and the URL API's getters and setters.
// https://url.spec.whatwg.org/
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velix::url {

/// States of the basic URL parser (https://url.spec.whatwg.org/#concept-basic-url-parser).
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

/// Why parsing failed; the page never sees it, callers only need "failure".
struct ParseError {
  std::string message;
};

/// A parsed URL record (https://url.spec.whatwg.org/#concept-url).
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  ///< the serialised host; nullopt is "null", "" is the empty host
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::vector<std::string> path;  ///< one element holding the opaque path when has_opaque_path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  [[nodiscard]] bool is_special() const;
  [[nodiscard]] bool includes_credentials() const;

  /// URL serializer (https://url.spec.whatwg.org/#concept-url-serializer).
  [[nodiscard]] std::string serialize(bool exclude_fragment = false) const;
  /// ASCII serialisation of the URL's origin ("null" for opaque origins).
  [[nodiscard]] std::string origin() const;

  // The URL API's getters (https://url.spec.whatwg.org/#api).
  [[nodiscard]] std::string href() const { return serialize(); }
  [[nodiscard]] std::string protocol() const;  ///< scheme + ":"
  [[nodiscard]] std::string hostname() const;
  [[nodiscard]] std::string host_and_port() const;  ///< the API's `host`
  [[nodiscard]] std::string port_string() const;
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;  ///< "" or "?" + query
  [[nodiscard]] std::string hash() const;    ///< "" or "#" + fragment

  // The URL API's setters; they ignore input that does not parse, as the standard says.
  void set_href(std::string_view value);  // no-op on failure
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url&, const Url&) = default;
};

/// The API URL parser: parses `input` against an optional base URL.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

/// The basic URL parser run with a URL and a state override, as the URL Pattern standard's canonicalisers use
/// it. Returns false on failure; on success `url` holds the result (which may be unchanged when the
/// algorithm "returns" early for an override). Like the standard's algorithm it edits `url` in place, so a
/// failure can leave the changes made before the failing step (a host setter value "b:99999" sets host b).
[[nodiscard]] bool basic_parse_with_override(std::string_view input, Url& url, State state_override);

/// Host parser (https://url.spec.whatwg.org/#concept-host-parser); yields the serialised host.
[[nodiscard]] std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque);

/// domain to ASCII with beStrict false (UTS #46 non-transitional processing through ICU, the IDNA code the web engine
/// uses).
[[nodiscard]] std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict = false);

/// Default port of a special scheme, or nullopt.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);
[[nodiscard]] bool is_special_scheme(std::string_view scheme);

}  // namespace velix::url
