// Command permission grants: the access resolution, default-set resolution and scope lookups.
#include "context/grants.hpp"

#include <algorithm>
#include <set>

#include "context/command_identifier.hpp"
#include "context/hosted_origin.hpp"
#include "context/identity.hpp"

namespace velix {

namespace {

/// The text the start-up thread fails with when a compiled-in pattern does not compile.
constexpr std::string_view unwrap_failure = "called `Result::unwrap()` on an `Err` value";

// Stripped from a module key to get the service name: "core:path" becomes "path", while "core" and
// "opener" have no such prefix and stay as they are.
constexpr std::string_view builtin_module_prefix = "core:";

}  // namespace

// --- Grant records ----------------------------------------------------------------------------------------------

std::expected<RemotePattern, std::string> compile_remote_pattern(std::string_view source) {
  // Parsing stops at the separate components so that the gaps can be filled before the pattern is
  // compiled. Compiling can still fail afterwards, and both errors quote the source.
  auto init = UrlPattern::parse_constructor_string(source);
  if (!init) return std::unexpected("remote pattern `" + std::string(source) + "`: " + init.error().message);
  // An origin written without a path admits the whole origin, whatever its path, query and fragment.
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto pattern = UrlPattern::create(*init);
  if (!pattern) return std::unexpected("remote pattern `" + std::string(source) + "`: " + pattern.error().message);
  return RemotePattern{std::move(*pattern), std::string(source)};
}

// The two kinds of record do not overlap: one without a pattern admits no remote page, and one
// with a pattern admits no local call. A command meant for both origins therefore needs two
// records. A remote page whose URL did not parse matches neither kind; testing `page_url` first
// also guards the dereference.
bool GrantRecord::context_matches(const CallOrigin& origin) const {
  if (!remote) return origin.kind == CallOrigin::Kind::local;
  return origin.kind == CallOrigin::Kind::remote && origin.page_url && remote->pattern.test(*origin.page_url);
}

// One match on either side is enough. An empty list matches nothing, so a record with window globs
// alone is decided by the window label.
bool GrantRecord::labels_match(std::string_view window, std::string_view webview) const {
  const auto any_matches = [](const std::vector<Glob>& globs, std::string_view label) {
    return std::any_of(globs.begin(), globs.end(), [label](const Glob& glob) { return glob.matches(label); });
  };
  return any_matches(webview_labels, webview) || any_matches(window_labels, window);
}

// --- Access resolution ------------------------------------------------------------------------------------------

Grants::Grants(GrantTables tables, PermissionCatalogue catalogue)
    : tables_(std::move(tables)), catalogue_(std::move(catalogue)) {}

// Works in three steps: a matching denial ends the call, a missing allow entry ends it, and then
// the allow records are filtered by origin and labels. The flag is copied before the first return,
// so every result carries it.
Resolution Grants::resolve(std::string_view identifier, std::string_view window_label, std::string_view webview_label,
                           const CallOrigin& origin) const {
  const std::lock_guard lock(mutex_);
  Resolution result;
  result.app_commands = tables_.app_commands;
  // A deny record that holds for this origin refuses the call whatever the allow records say.
  if (const auto denied = tables_.denied.find(identifier); denied != tables_.denied.end()) {
    const auto& records = denied->second;
    // Denials are compared by origin alone, not by label. A denied record made for window `main`
    // on the local origin thus refuses the command to local calls from other windows too.
    if (std::any_of(records.begin(), records.end(), [&](const GrantRecord& r) { return r.context_matches(origin); })) {
      return result;
    }
  }
  // No allow entry, no access.
  const auto allowed = tables_.allowed.find(identifier);
  if (allowed == tables_.allowed.end()) return result;
  // Keep the records whose context and labels match, in table order.
  std::vector<const GrantRecord*> kept;
  for (const GrantRecord& record : allowed->second) {
    if (record.context_matches(origin) && record.labels_match(window_label, webview_label)) kept.push_back(&record);
  }
  // Nothing kept is no access.
  if (!kept.empty()) result.grant = std::move(kept);
  return result;
}

bool Grants::app_commands() const {
  const std::lock_guard lock(mutex_);
  return tables_.app_commands;
}

// Returns copies, so the caller can use the list after the lock is released.
std::vector<std::string> Grants::allowed_identifiers() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> identifiers;
  identifiers.reserve(tables_.allowed.size());
  for (const auto& [identifier, records] : tables_.allowed) identifiers.push_back(identifier);
  return identifiers;
}

// The pointer is used after the lock is released, which relies on the tables staying unchanged
// once constructed. Code that edits them later would break this, and the pointers in a Resolution
// with it.
const std::vector<GrantRecord>* Grants::allowed_records(std::string_view identifier) const {
  const std::lock_guard lock(mutex_);
  const auto found = tables_.allowed.find(identifier);
  return found == tables_.allowed.end() ? nullptr : &found->second;
}

// --- Scopes -----------------------------------------------------------------------------------------------------

Scope Grants::raw_global_scope(std::string_view service) const {
  // Hands out a copy, so the caller's conversion to typed entries runs without holding this lock.
  const std::lock_guard lock(mutex_);
  const auto found = tables_.global_scopes.find(service);
  return found == tables_.global_scopes.end() ? Scope{} : found->second;
}

std::vector<Scope> Grants::raw_command_scopes(std::span<const GrantRecord* const> records) const {
  const std::lock_guard lock(mutex_);
  std::vector<Scope> scopes;
  for (const GrantRecord* record : records) {
    // Null records, records without a key and, below, keys without a scope are skipped, so the
    // result can be shorter than the input. Two records with the same key yield that scope twice.
    if (!record || !record->scope_key) continue;
    const auto found = tables_.command_scopes.find(*record->scope_key);
    if (found != tables_.command_scopes.end()) scopes.push_back(found->second);
  }
  return scopes;
}

namespace detail {

// A null result means not converted yet. The value is stored without its type, so the type in the
// key is what makes the caller's cast back correct; find and insert must be given the same one.
std::shared_ptr<const void> ScopeCache::find(std::string_view service, std::type_index type) const {
  const std::lock_guard lock(mutex_);
  const auto found = entries_.find({std::string(service), type});
  return found == entries_.end() ? nullptr : found->second;
}

std::shared_ptr<const void> ScopeCache::insert(std::string_view service, std::type_index type,
                                               std::shared_ptr<const void> value) {
  const std::lock_guard lock(mutex_);
  // An existing entry is left in place and returned, so two threads that convert the same scope at
  // once both end up with the same object.
  return entries_.try_emplace({std::string(service), type}, std::move(value)).first->second;
}

}  // namespace detail

// --- Building the tables from the catalogue ---------------------------------------------------------------------

namespace {

/// Walks default sets into the tables, following members that name other modules' sets.
class DefaultSetResolver {
 public:
  // The window and remote source are copied, but the catalogue is held by reference and must
  // outlive the resolver.
  DefaultSetResolver(const PermissionCatalogue& catalogue, std::string_view window, std::string_view remote_source)
      : catalogue_(catalogue), window_(window), remote_source_(remote_source) {}

  // Calls add_member for each member, which calls back here when the member names a set. The first
  // error ends the walk.
  std::expected<void, std::string> add_set(std::string_view module_key, std::string_view set_name) {
    // Marking the set before its members are walked also stops endless recursion: if set A lists B
    // and B lists A, the second visit to A returns at once.
    if (!visited_.emplace(module_key, set_name).second) return {};  // a set reached twice adds nothing new
    const auto module = catalogue_.find(module_key);
    if (module == catalogue_.end() || !module->second.default_set ||
        module->second.default_set->identifier != set_name) {
      return std::unexpected("no permission set `" + std::string(set_name) + "` in module `" + std::string(module_key) +
                             "`");
    }
    for (const std::string& member : module->second.default_set->members) {
      // "core:path:default" names module "core:path", member "default"; a bare member is this module's.
      const auto colon = member.rfind(':');
      // The substring is taken from a view on purpose: substr on the string itself would make a
      // temporary, and the view would dangle after this statement.
      const std::string_view member_module =
          colon == std::string::npos ? module_key : std::string_view(member).substr(0, colon);
      const std::string_view member_name =
          colon == std::string::npos ? std::string_view(member) : std::string_view(member).substr(colon + 1);
      auto added = add_member(member_module, member_name);
      if (!added) return added;
    }
    return {};
  }

  // Moves the tables out, so it should be the last call on the resolver.
  GrantTables take() { return std::move(tables_); }

 private:
  // The module's default set is tried before its permissions, so a permission sharing that set's
  // name could not be reached from here.
  std::expected<void, std::string> add_member(std::string_view module_key, std::string_view name) {
    const auto module = catalogue_.find(module_key);
    if (module == catalogue_.end()) return std::unexpected("no module `" + std::string(module_key) + "`");
    if (module->second.default_set && module->second.default_set->identifier == name) return add_set(module_key, name);
    const auto permission = module->second.permissions.find(name);
    if (permission == module->second.permissions.end()) {
      return std::unexpected("no permission `" + std::string(name) + "` in module `" + std::string(module_key) + "`");
    }
    // Identifiers and scope keys use the service name: the module key without the built-in "core:" prefix.
    std::string_view service = module_key;
    if (service.starts_with(builtin_module_prefix)) service.remove_prefix(builtin_module_prefix.size());
    const Permission& p = permission->second;
    // For module "core:path", an allowed command "join" goes into the table as "plugin:path|join".
    // A command that lands in both tables is refused, because resolve looks at the denials first.
    for (const auto& command : p.allowed_commands) {
      auto added = add_command(tables_.allowed, service, command);
      if (!added) return added;
    }
    for (const auto& command : p.denied_commands) {
      auto added = add_command(tables_.denied, service, command);
      if (!added) return added;
    }
    // Entries are appended, so several permissions of one service add up in one scope, duplicates
    // included. The test keeps services without scope entries out of the table, since the index
    // operator below would create one.
    if (p.scope_allow || p.scope_deny) {
      Scope& scope = tables_.global_scopes[std::string(service)];
      if (p.scope_allow) scope.allow.insert(scope.allow.end(), p.scope_allow->begin(), p.scope_allow->end());
      if (p.scope_deny) scope.deny.insert(scope.deny.end(), p.scope_deny->begin(), p.scope_deny->end());
    }
    return {};
  }

  std::expected<void, std::string> add_command(CommandTable& table, std::string_view service,
                                               std::string_view command) {
    std::string identifier = plugin_identifier(service, command);
    // Records within one resolver share the same window and remote source, so a second permission
    // naming this command would just add duplicates.
    if (table.contains(identifier)) return {};
    auto local = make_record(std::nullopt);
    if (!local) return std::unexpected(std::move(local.error()));
    auto remote = make_record(remote_source_);
    if (!remote) return std::unexpected(std::move(remote.error()));
    std::vector<GrantRecord> records;
    // The local record comes before the remote one, and resolve keeps this order. Since a call is
    // either local or remote, no more than one of the two can admit it.
    records.push_back(std::move(*local));
    records.push_back(std::move(*remote));
    table.emplace(std::move(identifier), std::move(records));
    return {};
  }

  /// Every record compiles its own pattern and glob, so nothing is compiled when a call is resolved.
  std::expected<GrantRecord, std::string> make_record(std::optional<std::string_view> remote_source) {
    GrantRecord record;
    if (remote_source) {
      auto pattern = compile_remote_pattern(*remote_source);
      if (!pattern) return std::unexpected(std::string(unwrap_failure));
      record.remote = std::move(*pattern);
    }
    // Just the window list is filled; the web view list and the scope key stay empty, so these
    // records match by window label and bring no command scope.
    auto window = Glob::compile(window_);
    if (!window) return std::unexpected(std::string(unwrap_failure));
    record.window_labels.push_back(std::move(*window));
    return record;
  }

  const PermissionCatalogue& catalogue_;
  std::string window_;
  std::string remote_source_;
  // Pairs of module key and set name that add_set has already entered.
  std::set<std::pair<std::string, std::string>, std::less<>> visited_;
  GrantTables tables_;
};

}  // namespace

std::expected<GrantTables, std::string> resolve_default_grants(const PermissionCatalogue& catalogue,
                                                               std::span<const std::string_view> root_modules,
                                                               std::string_view window,
                                                               std::string_view remote_source) {
  // One resolver serves all the roots, so a set reached from two of them is walked once and their
  // global scopes merge. On failure the partly filled tables are dropped with it.
  DefaultSetResolver resolver(catalogue, window, remote_source);
  for (const std::string_view module : root_modules) {
    auto added = resolver.add_set(module, "default");
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return resolver.take();
}

}  // namespace velix

namespace nubo {

namespace {

/// The modules whose default sets the app grants to window `main` on the local and the hosted origin.
constexpr std::string_view granted_modules[] = {"core", "opener", "notification"};

}  // namespace

std::string remote_pattern_source() { return std::string(hosted_origin) + "/*"; }

std::expected<std::unique_ptr<velix::Grants>, std::string> build_grants() {
  velix::PermissionCatalogue catalogue = build_permission_catalogue();
  auto tables = velix::resolve_default_grants(catalogue, granted_modules, main_window_label, remote_pattern_source());
  if (!tables) return std::unexpected(std::move(tables.error()));
  // The app's own commands have no catalogue of their own.
  tables->app_commands = false;
  // The catalogue can be moved now because the tables hold copies of its strings and scope
  // entries, not references. Moving it before the tables are resolved would leave the resolver
  // with a moved-from catalogue.
  return std::make_unique<velix::Grants>(std::move(*tables), std::move(catalogue));
}

}  // namespace nubo
