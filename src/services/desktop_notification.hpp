// The freedesktop form of a notification: what one org.freedesktop.Notifications.Notify call carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/notification_options.hpp"

namespace velix::notification {

/// One entry of the call's hints dictionary.
struct Hint {
  std::string name;
  std::variant<bool, std::string> value;

  friend bool operator==(const Hint&, const Hint&) = default;
};

/// The arguments of one Notify call, in the method's order.
struct NotifyCall {
  std::string app_name;
  std::uint32_t replaces_id = 0;  ///< 0: a new notification
  std::string app_icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::vector<Hint> hints;
  std::int32_t expire_timeout = -1;  ///< -1: the server's default

  friend bool operator==(const NotifyCall&, const NotifyCall&) = default;
};

/// The freedesktop sound name for a "sound" option; nullopt when there is none (silence, or the server's default).
[[nodiscard]] std::optional<std::string_view> freedesktop_sound(std::optional<std::string_view> sound);

/// The Notify call for `options`. `body_markup`: the server announced the "body-markup" capability, so the
/// body is escaped to show as typed.
[[nodiscard]] NotifyCall notify_call(const NotificationOptions& options, const AppNames& names, bool body_markup);

}  // namespace velix::notification
