// The form of command identifiers, which the grant tables are keyed by and the bridge routes by: a bare name
// for the app's own commands, or "plugin:" + service + "|" + command.
#pragma once

#include <string>
#include <string_view>

namespace velix {

inline constexpr std::string_view plugin_prefix = "plugin:";

/// "plugin:" + service + "|" + command.
[[nodiscard]] inline std::string plugin_identifier(std::string_view service, std::string_view command) {
  std::string out;
  out.reserve(plugin_prefix.size() + service.size() + 1 + command.size());
  out.append(plugin_prefix).append(service).append("|").append(command);
  return out;
}

/// The service name of a "plugin:" identifier: the text up to the first "|" (all of it without one).
[[nodiscard]] constexpr std::string_view service_name_of(std::string_view identifier) {
  if (identifier.starts_with(plugin_prefix)) identifier.remove_prefix(plugin_prefix.size());
  return identifier.substr(0, identifier.find('|'));
}

/// The command name of a "plugin:" identifier: the text between the first and the second "|" (empty without "|").
[[nodiscard]] constexpr std::string_view command_name_of(std::string_view identifier) {
  const auto first = identifier.find('|');
  if (first == std::string_view::npos) return {};
  identifier.remove_prefix(first + 1);
  return identifier.substr(0, identifier.find('|'));
}

}  // namespace velix
