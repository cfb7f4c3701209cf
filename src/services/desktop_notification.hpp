// The freedesktop form of a notification: what one org.freedesktop.Notifications.Notify call carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform.hpp"
#include "services/notification_options.hpp"

namespace velix::notification {

/// The arguments of one Notify call, in the method's order: what the desktop services send.
using NotifyCall = platform::DesktopNotification;
using Hint = NotifyCall::Hint;

/// The freedesktop sound name for a "sound" option; nullopt when there is none (silence, or the server's default).
[[nodiscard]] std::optional<std::string_view> freedesktop_sound(std::optional<std::string_view> sound);

/// The Notify call for `options`. `body_markup`: the server announced the "body-markup" capability, so the
/// body is escaped to show as typed.
[[nodiscard]] NotifyCall notify_call(const NotificationOptions& options, const AppNames& names, bool body_markup);

}  // namespace velix::notification
