// The desktop services the app registers: URL opening ("opener") and notifications ("notification").
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/service.hpp"
#include "services/opener_plans.hpp"

namespace velix::services {

/// The Windows shell and file system as the opener's Windows plans call them.
struct WindowsOpenerCalls {
  opener::windows::Shell shell;
  opener::windows::FileQueries files;
};

/// What a platform edition supplies to the opener.
struct OpenerHooks {
  /// Set by the Windows edition: opening and revealing run the Windows shell plans through these calls.
  /// Unset: the freedesktop plans run through the platform's DesktopServices.
  std::optional<WindowsOpenerCalls> windows{};
};

/// The Windows toast calls the notification service shows its toasts through.
struct WindowsToastCalls {
  /// The major version of the running Windows (RtlGetVersion), which picks the toast template.
  std::function<std::uint32_t()> windows_major;
  /// Shows the toast document under the application identity; the service drops a failure unseen.
  std::function<std::expected<void, std::string>(std::string_view app_id, std::string_view document)> show;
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
