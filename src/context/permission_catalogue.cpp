// The permission catalogue, generated at start-up from the compact module table in permission_table.inc.
#include "context/permission_catalogue.hpp"

#include <algorithm>

namespace velix {

// Expands compact rows of blank-separated words into a catalogue keyed by module. A first pass
// gives the listed commands their allow and deny permissions and fills each row's default set; a
// second adds permissions that carry scope entries instead of commands. Sets refer to permissions
// by identifier text alone, so both sides must derive names the same way.
std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  name.reserve(prefix.size() + command.size());
  std::transform(command.begin(), command.end(), std::back_inserter(name), [](char c) { return c == '_' ? '-' : c; });
  return name;
}

}  // namespace velix

namespace nubo {
namespace detail {
namespace {

struct ModuleRow {
  std::string_view key;
  std::string_view default_commands;
  std::string_view other_commands;
  std::string_view extra_set_members;
};

struct ScopePermissionRow {
  std::string_view module;
  std::string_view identifier;
  std::string_view entry_key;
  std::string_view allow_values;
};

#include "context/permission_table.inc"

/// Calls `each` with every blank-separated word of `list`.
template <class F>
void for_each_word(std::string_view list, F each) {
  while (!list.empty()) {
    const auto blank = list.find(' ');
    // With no blank left, the count is npos and the word is the whole remainder. Doubled blanks
    // give empty words, which are skipped: "a  b" yields "a" and "b".
    const auto word = list.substr(0, blank);
    if (!word.empty()) each(word);
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
}

/// The two permissions every command gets: "allow-x" allowing it and "deny-x" denying it.
void add_command_permissions(velix::ModuleCatalogue& module, std::string_view command) {
  velix::Permission allow{velix::permission_name("allow-", command), {std::string(command)}, {}, {}, {}};
  velix::Permission deny{velix::permission_name("deny-", command), {}, {std::string(command)}, {}, {}};
  // An existing key is left untouched, so a command repeated within a module adds nothing here.
  module.permissions.emplace(allow.identifier, std::move(allow));
  module.permissions.emplace(deny.identifier, std::move(deny));
}

}  // namespace
}  // namespace detail

velix::PermissionCatalogue build_permission_catalogue() {
  velix::PermissionCatalogue catalogue;
  for (const auto& row : detail::module_rows) {
    velix::ModuleCatalogue& module = catalogue[std::string(row.key)];
    velix::PermissionSet set{"default", {}};
    detail::for_each_word(row.default_commands, [&](std::string_view command) {
      detail::add_command_permissions(module, command);
      // Only default commands join the set, and only as allowed: "read_dir" adds "allow-read-dir".
      set.members.push_back(velix::permission_name("allow-", command));
    });
    detail::for_each_word(row.other_commands,
                          [&](std::string_view command) { detail::add_command_permissions(module, command); });
    // These members are copied verbatim, so the table must spell out full identifiers.
    detail::for_each_word(row.extra_set_members, [&](std::string_view member) { set.members.emplace_back(member); });
    if (row.key == "core") {
      // Scans the table rather than the half-built catalogue, so row order cannot drop a module;
      // "core:path" contributes "core:path:default".
      for (const auto& built_in : detail::module_rows)
        if (built_in.key.starts_with("core:")) set.members.push_back(std::string(built_in.key) + ":default");
    }
    module.default_set = std::move(set);
  }
  for (const auto& row : detail::scope_permission_rows) {
    // The allow list starts as an empty vector, not nullopt, because the loop below dereferences
    // it.
    velix::Permission permission{std::string(row.identifier), {}, {}, std::vector<nlohmann::json>{}, std::nullopt};
    detail::for_each_word(row.allow_values, [&](std::string_view value) {
      permission.scope_allow->push_back(nlohmann::json::object({{std::string(row.entry_key), std::string(value)}}));
    });
    // Indexing creates a missing module, which would then have no default set.
    catalogue[std::string(row.module)].permissions.emplace(permission.identifier, std::move(permission));
  }
  return catalogue;
}

}  // namespace nubo
