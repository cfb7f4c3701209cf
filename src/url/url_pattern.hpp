// WHATWG URL Pattern Standard: constructor strings, component compilation, test and exec.
// https://urlpattern.spec.whatwg.org/
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace velix {

/// A URLPatternInit dictionary: each component absent or given.
struct UrlPatternInit {
  std::optional<std::string> protocol{}, username{}, password{}, hostname{}, port{}, pathname{}, search{}, hash{},
      base_url{};
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

/// The standard's TypeError, with a message for people.
struct UrlPatternError {
  std::string message;
};

/// One component's match: its input and its named groups (nullopt for a group that did not take part).
struct UrlPatternComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

/// A compiled URL pattern. Components that are a fixed text or a full wildcard match without a regular
/// expression engine.
class UrlPattern {
 public:
  /// new URLPattern(string, baseURL?, options)
  [[nodiscard]] static std::expected<UrlPattern, UrlPatternError> create(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt, UrlPatternOptions options = {});
  /// new URLPattern(init, options)
  [[nodiscard]] static std::expected<UrlPattern, UrlPatternError> create(const UrlPatternInit& init,
                                                                         UrlPatternOptions options = {});
  /// new URLPattern(init, baseURL, options): always a TypeError, since a base URL belongs inside the init.
  [[nodiscard]] static std::expected<UrlPattern, UrlPatternError> create(const UrlPatternInit& init,
                                                                         std::optional<std::string_view> base_url,
                                                                         UrlPatternOptions options);

  /// Parses a constructor string into an init dictionary without compiling it
  /// (https://urlpattern.spec.whatwg.org/#parse-a-constructor-string).
  [[nodiscard]] static std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input);

  /// test() against an already parsed URL (the fast path for callers that hold a URL record).
  [[nodiscard]] bool test(const url::Url& input) const;
  /// test() and exec() with a URL text or an init; invalid input gives false / nullopt. An init given together
  /// with a base URL is the standard's TypeError.
  [[nodiscard]] std::expected<bool, UrlPatternError> test(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  [[nodiscard]] std::expected<bool, UrlPatternError> test(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;
  [[nodiscard]] std::expected<std::optional<UrlPatternResult>, UrlPatternError> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  [[nodiscard]] std::expected<std::optional<UrlPatternResult>, UrlPatternError> exec(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;

  // The pattern strings of the components (the getters of the URLPattern interface).
  [[nodiscard]] const std::string& protocol() const;
  [[nodiscard]] const std::string& username() const;
  [[nodiscard]] const std::string& password() const;
  [[nodiscard]] const std::string& hostname() const;
  [[nodiscard]] const std::string& port() const;
  [[nodiscard]] const std::string& pathname() const;
  [[nodiscard]] const std::string& search() const;
  [[nodiscard]] const std::string& hash() const;
  [[nodiscard]] bool has_regexp_groups() const;
  /// Whether some component needs the regular-expression engine; false when every component is a fixed text or
  /// a full wildcard (with fixed text around it), which match by comparison alone.
  [[nodiscard]] bool needs_regex_engine() const;

  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  ~UrlPattern();

 private:
  struct Impl;
  struct MatchInput;
  explicit UrlPattern(std::unique_ptr<Impl> impl);
  [[nodiscard]] static std::expected<UrlPattern, UrlPatternError> create_from_init(const UrlPatternInit& init,
                                                                                   UrlPatternOptions options);
  [[nodiscard]] static MatchInput components_of(const url::Url& url);
  [[nodiscard]] std::optional<UrlPatternResult> match_components(const MatchInput& input) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velix
