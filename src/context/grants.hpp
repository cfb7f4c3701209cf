// Command permission grants: the resolved tables, the access resolution, the origin class of a call and the
// global and command scope lookups.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "context/permission_catalogue.hpp"
#include "support/glob.hpp"
#include "url/url.hpp"
#include "url/url_pattern.hpp"

namespace velix {

/// The origin class of a call: local (served by the app scheme) or remote with the page's URL.
struct CallOrigin {
  enum class Kind : std::uint8_t { local, remote };
  Kind kind = Kind::remote;
  /// Remote only: the page's parsed URL; nullopt when the page URL did not parse, which admits nothing.
  std::optional<url::Url> page_url;

  [[nodiscard]] static CallOrigin local() { return {Kind::local, std::nullopt}; }
  [[nodiscard]] static CallOrigin remote(url::Url page) { return {Kind::remote, std::move(page)}; }
  /// A remote page whose URL could not be parsed.
  [[nodiscard]] static CallOrigin remote_unparsed() { return {Kind::remote, std::nullopt}; }
  [[nodiscard]] bool is_remote() const { return kind == Kind::remote; }
};

/// The remote URL pattern of a grant record: the compiled pattern and the text it came from.
struct RemotePattern {
  UrlPattern pattern;
  std::string source;
};

/// Turns a remote pattern source into a compiled pattern: parse the constructor string, make absent or empty
/// search and hash "*", and an absent, empty or "/" pathname "*", then compile.
[[nodiscard]] std::expected<RemotePattern, std::string> compile_remote_pattern(std::string_view source);

/// One entry of a resolved table: where it holds, for which windows and web views, and its scope key.
struct GrantRecord {
  std::optional<RemotePattern> remote;  ///< nullopt: the local execution context
  std::vector<Glob> window_labels;
  std::vector<Glob> webview_labels;
  std::optional<std::uint64_t> scope_key;

  [[nodiscard]] bool is_local() const { return !remote.has_value(); }
  /// Context match: local matches local only; remote matches a remote page whose URL the pattern accepts.
  [[nodiscard]] bool context_matches(const CallOrigin& origin) const;
  /// Some web view label pattern matches `webview` or some window label pattern matches `window`.
  [[nodiscard]] bool labels_match(std::string_view window, std::string_view webview) const;
};

/// Allow and deny entries as JSON, the shape the tables hold.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

/// Allow and deny entries converted to a module's entry type.
template <class T>
struct TypedScope {
  std::vector<T> allow;
  std::vector<T> deny;
};

/// Command identifier (compared byte by byte) to its grant records in table order.
using CommandTable = std::map<std::string, std::vector<GrantRecord>, std::less<>>;

/// Everything the access resolution and the scope lookups read.
struct GrantTables {
  CommandTable allowed;
  CommandTable denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;
  bool app_commands = false;
};

/// The result of one access resolution, with the app-commands flag read under the same lock.
struct Resolution {
  /// nullopt: no access; otherwise the admitting records in table order (never empty). The pointers stay
  /// valid as long as the Grants object lives, since its tables never change.
  std::optional<std::vector<const GrantRecord*>> grant;
  bool app_commands = false;

  [[nodiscard]] bool allowed() const { return grant.has_value(); }
};

/// The reserved global-scope key of the system's own commands.
inline constexpr std::string_view app_acl_key = "__app-acl__";

namespace detail {

/// Reads one scope entry as T; the error text is what the command that asked for the scope fails with.
template <class T>
[[nodiscard]] std::expected<T, std::string> convert_scope_entry(const nlohmann::json& entry) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return entry;
  } else {
    try {
      return entry.get<T>();
    } catch (const nlohmann::json::exception& error) {
      return std::unexpected(std::string(error.what()));
    }
  }
}

template <class T>
[[nodiscard]] std::expected<std::vector<T>, std::string> convert_scope_entries(const std::vector<nlohmann::json>& in,
                                                                               std::vector<T> out = {}) {
  out.reserve(out.size() + in.size());
  for (const auto& entry : in) {
    auto converted = convert_scope_entry<T>(entry);
    if (!converted) return std::unexpected(std::move(converted.error()));
    out.push_back(std::move(*converted));
  }
  return out;
}

/// Converted global scopes, kept per (service, entry type) for the rest of the run, behind their own lock.
class ScopeCache {
 public:
  [[nodiscard]] std::shared_ptr<const void> find(std::string_view service, std::type_index type) const;
  /// Keeps `value` unless another thread got there first; returns whichever is kept.
  std::shared_ptr<const void> insert(std::string_view service, std::type_index type, std::shared_ptr<const void> value);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::type_index>, std::shared_ptr<const void>> entries_;
};

}  // namespace detail

/// The grant tables and the app-commands flag behind one lock, plus the catalogue that travels with them.
class Grants {
 public:
  Grants(GrantTables tables, PermissionCatalogue catalogue);
  Grants(const Grants&) = delete;
  Grants& operator=(const Grants&) = delete;

  /// Access resolution for identifier, window label, web view label and origin, plus the app-commands flag;
  /// takes the lock once.
  [[nodiscard]] Resolution resolve(std::string_view identifier, std::string_view window_label,
                                   std::string_view webview_label, const CallOrigin& origin) const;

  /// The app-commands flag on its own.
  [[nodiscard]] bool app_commands() const;

  /// Global scope of a service (or `__app-acl__`) converted to T; converted once per (service, T) and kept.
  /// A key without an entry gives two empty lists.
  template <class T>
  [[nodiscard]] std::expected<TypedScope<T>, std::string> global_scope(std::string_view service) const {
    const std::type_index type(typeid(TypedScope<T>));
    if (auto kept = scope_cache_.find(service, type)) return *static_cast<const TypedScope<T>*>(kept.get());
    const Scope raw = raw_global_scope(service);
    auto allow = detail::convert_scope_entries<T>(raw.allow);
    if (!allow) return std::unexpected(std::move(allow.error()));
    auto deny = detail::convert_scope_entries<T>(raw.deny);
    if (!deny) return std::unexpected(std::move(deny.error()));
    auto made = std::make_shared<const TypedScope<T>>(TypedScope<T>{std::move(*allow), std::move(*deny)});
    auto kept = scope_cache_.insert(service, type, std::move(made));
    return *static_cast<const TypedScope<T>*>(kept.get());
  }

  /// Command scope: the entries, converted to T, of every scope that the admitting records name by key.
  template <class T>
  [[nodiscard]] std::expected<TypedScope<T>, std::string> command_scope(
      std::span<const GrantRecord* const> records) const {
    TypedScope<T> result;
    for (const Scope& raw : raw_command_scopes(records)) {
      auto allow = detail::convert_scope_entries<T>(raw.allow, std::move(result.allow));
      if (!allow) return std::unexpected(std::move(allow.error()));
      result.allow = std::move(*allow);
      auto deny = detail::convert_scope_entries<T>(raw.deny, std::move(result.deny));
      if (!deny) return std::unexpected(std::move(deny.error()));
      result.deny = std::move(*deny);
    }
    return result;
  }

  /// The identifiers of the allowed-commands table in table order.
  [[nodiscard]] std::vector<std::string> allowed_identifiers() const;
  /// The records of one allowed-commands entry, or nullptr.
  [[nodiscard]] const std::vector<GrantRecord>* allowed_records(std::string_view identifier) const;
  /// The catalogue; immutable, so read without the lock.
  [[nodiscard]] const PermissionCatalogue& catalogue() const { return catalogue_; }

 private:
  [[nodiscard]] Scope raw_global_scope(std::string_view service) const;
  [[nodiscard]] std::vector<Scope> raw_command_scopes(std::span<const GrantRecord* const> records) const;

  mutable std::mutex mutex_;
  GrantTables tables_;
  const PermissionCatalogue catalogue_;
  mutable detail::ScopeCache scope_cache_;
};

/// Builds the grant tables from a catalogue: every command granted by the default sets of `root_modules`
/// (following set members into other modules) gets a local and a remote record for `window`, and scope-only
/// members become global scopes. Fails with the text "called `Result::unwrap()` on an `Err` value" when a
/// pattern does not compile.
[[nodiscard]] std::expected<GrantTables, std::string> resolve_default_grants(
    const PermissionCatalogue& catalogue, std::span<const std::string_view> root_modules, std::string_view window,
    std::string_view remote_source);

}  // namespace velix

namespace nubo {

/// The remote pattern source of this build: the hosted origin followed by "/*".
[[nodiscard]] std::string remote_pattern_source();

/// Builds this application's catalogue and grant tables; the error is the fatal start-up text.
[[nodiscard]] std::expected<std::unique_ptr<velix::Grants>, std::string> build_grants();

}  // namespace nubo
