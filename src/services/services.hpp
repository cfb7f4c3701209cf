// The desktop services the app registers: URL opening ("opener") and notifications ("notification").
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "platform/desktop_calls.hpp"

namespace velix::services {

using platform::WindowsOpenerCalls;
using platform::WindowsToastCalls;

/// What a platform edition supplies to the opener.
struct OpenerHooks {
  /// Set by the Windows edition: opening and revealing run the Windows shell plans through these calls.
  /// Unset: the freedesktop plans run through the platform's DesktopServices.
  std::optional<WindowsOpenerCalls> windows{};
};

/// What a platform edition supplies to the notification service.
struct NotificationHooks {
  /// Set by the Windows edition: "notify" shows a toast through these calls. Unset: the freedesktop
  /// notification through the platform's DesktopServices.
  std::optional<WindowsToastCalls> windows{};
};

/// "opener": opens addresses and files in the user's default applications and reveals files in a folder.
[[nodiscard]] Service opener_service(OpenerHooks hooks = {});
/// "notification": desktop notifications behind the page's `Notification`.
[[nodiscard]] Service notification_service(NotificationHooks hooks = {});

}  // namespace velix::services
