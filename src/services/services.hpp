// The desktop services the app registers: URL opening ("opener") and notifications ("notification").
#pragma once

#include <optional>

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

/// "opener": opens addresses and files in the user's default applications and reveals files in a folder.
[[nodiscard]] Service opener_service(OpenerHooks hooks = {});
/// "notification": desktop notifications behind the page's `Notification`.
[[nodiscard]] Service notification_service();

}  // namespace velix::services
