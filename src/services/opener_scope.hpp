// The URL-opening service's scope: entry forms, conversion from the grants' JSON, the allow/deny check.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "context/grants.hpp"
#include "support/glob.hpp"

namespace velix::opener {

/// The service's name: its global-scope key and the middle of "plugin:opener|…".
inline constexpr std::string_view service_name = "opener";

/// Which calls an entry admits by the program they name ("app").
struct ProgramRule {
  enum class Kind : std::uint8_t {
    unnamed,  ///< "app" absent or null: only calls that name no program
    any,      ///< true: every call
    none,     ///< false: no call
    exact,    ///< a text: only calls naming exactly that program
  };
  Kind kind = Kind::unnamed;
  std::string program;  ///< exact only

  /// True when a call naming `with` (nullopt: no program) passes this rule.
  [[nodiscard]] bool admits(std::optional<std::string_view> with) const;
};

/// One scope entry: an address form {"url": glob, "app": rule} or a file form {"path": glob, "app": rule}.
struct ScopeEntry {
  enum class Form : std::uint8_t { url, path };
  Form form = Form::url;
  /// Always set once converted; an entry without one (default-constructed) matches nothing.
  std::optional<Glob> pattern;
  ProgramRule app;

  /// Address form only: the pattern matches the whole of `url` and the rule admits `with`.
  [[nodiscard]] bool matches_url(std::string_view url, std::optional<std::string_view> with) const;
  /// File form only: the pattern matches the whole lexically normalised absolute `path` and the rule admits
  /// `with`; a path that is relative, or climbs above its root, matches no entry.
  [[nodiscard]] bool matches_path(std::string_view path, std::optional<std::string_view> with) const;
};

/// Reads one entry: an object with exactly one of "url" or "path" (a text that compiles as a glob) and an
/// optional "app" (null, a boolean or a text). Keys other than these are ignored.
[[nodiscard]] std::expected<ScopeEntry, std::string> parse_scope_entry(const nlohmann::json& json);

/// nlohmann's hook, used by the grants' scope conversion (which catches what it throws): parse_scope_entry
/// with its failure raised as nlohmann's other_error.
void from_json(const nlohmann::json& json, ScopeEntry& entry);

/// A `mailto:` address without its "attach", "attachment" and "insert" header fields (names compared in any case
/// after percent-decoding, blanks, "+" and control characters around them ignored): mail programs that honour them
/// would attach a local file the page names, or put one into the body. Everything else is kept as written; any
/// other address comes back unchanged.
[[nodiscard]] std::string without_mail_attachments(std::string_view url);

/// Admits or refuses an address for "open_url". An address that holds a C0 or C1 control character or DEL (a line
/// break or a tab among them) is refused whatever the scope says. The effective scope is the command scope's entries
/// followed by the global scope's; any matching deny entry refuses, otherwise a matching allow entry admits. The
/// refusal is "Not allowed to open url " + url, + " with " + program when one was named.
[[nodiscard]] std::expected<void, std::string> check_url(const TypedScope<ScopeEntry>& command,
                                                         const TypedScope<ScopeEntry>& global, std::string_view url,
                                                         std::optional<std::string_view> with);

/// The same for a path and "open_path", refused with "Not allowed to open path " + path [+ " with " + program].
[[nodiscard]] std::expected<void, std::string> check_path(const TypedScope<ScopeEntry>& command,
                                                          const TypedScope<ScopeEntry>& global, std::string_view path,
                                                          std::optional<std::string_view> with);

}  // namespace velix::opener
