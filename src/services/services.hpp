// The desktop services the app registers: URL opening ("opener") and notifications ("notification").
#pragma once

#include "bridge/service.hpp"

namespace velix::services {

/// "opener": opens addresses and files in the user's default applications and reveals files in a folder.
[[nodiscard]] Service opener_service();
/// "notification": desktop notifications behind the page's `Notification`.
[[nodiscard]] Service notification_service();

}  // namespace velix::services
