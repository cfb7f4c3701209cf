// The permission catalogue: every command module's permissions and its "default" set, built from one table.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velix {

/// One catalogue entry: the commands it allows or denies and an optional scope.
struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
};

/// A named, ordered list of permission or set identifiers ("allow-x", "core:path:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;
};

/// What one command module offers.
struct ModuleCatalogue {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
};

/// Module key ("core:window", "opener") to what the module offers.
using PermissionCatalogue = std::map<std::string, ModuleCatalogue, std::less<>>;

/// "allow-" or "deny-" plus the command name with each "_" turned into "-".
[[nodiscard]] std::string permission_name(std::string_view prefix, std::string_view command);

}  // namespace velix

namespace nubo {

/// Builds this application's catalogue: 12 modules, 182 commands, 365 permissions, 12 default sets.
[[nodiscard]] velix::PermissionCatalogue build_permission_catalogue();

}  // namespace nubo
