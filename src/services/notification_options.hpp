// The notification service's command names and the reader of the "notify" argument `options`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_args.hpp"
#include "support/payload.hpp"

namespace velix::notification {

/// The commands the service handles, in the order the handler compares them.
enum class Command : std::uint8_t { is_permission_granted, request_permission, notify };

/// The command a name selects; nullopt for every name the service leaves unhandled.
[[nodiscard]] std::optional<Command> command_of(std::string_view name);

/// The options a desktop shows. Every other option is checked for form and dropped.
struct NotificationOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> sound;
  std::optional<std::string> icon;

  friend bool operator==(const NotificationOptions&, const NotificationOptions&) = default;
};

/// The program's names a notification is attributed with; the product name is also the default title.
struct AppNames {
  std::string_view product_name;
  std::string_view identifier;
};

/// Reads the argument `options` of "notify"; the error is the full invalid-args text the page gets.
[[nodiscard]] std::expected<NotificationOptions, std::string> read_notify_options(const Payload& payload);

}  // namespace velix::notification

namespace velix {

/// The notification options object: every key optional, unknown keys ignored.
template <>
struct ArgReader<notification::NotificationOptions> {
  static constexpr std::string_view expectation() { return "struct NotificationData"; }
  [[nodiscard]] static std::expected<notification::NotificationOptions, std::string> read(const Json& value);
};

}  // namespace velix
