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

/// What a platform edition supplies to the opener.
struct OpenerHooks {
  /// Set by the Windows edition: opening and revealing follow the Windows shell's rules (its path grammar,
  /// verbs and error codes) through these calls. Unset: the portable plans run through the platform's
  /// DesktopServices.
  std::optional<WindowsOpenerCalls> windows{};
};

/// "opener": opens addresses and files in the user's default applications and reveals files in a folder.
[[nodiscard]] Service opener_service(OpenerHooks hooks = {});
/// "notification": desktop notifications behind the page's `Notification`, in the form the desktop takes.
[[nodiscard]] Service notification_service();

}  // namespace velix::services
