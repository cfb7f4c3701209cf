// A notification as the desktop is handed it: the page's options in the parts form or in the document form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "services/notification_options.hpp"

namespace velix::notification {

/// The sound-theme name (Sound Naming Specification) for a "sound" option; nullopt when there is none
/// (silence, or the system's default).
[[nodiscard]] std::optional<std::string_view> freedesktop_sound(std::optional<std::string_view> sound);

/// The parts form of `options`. `body_markup`: the display reads the body as markup, so the body is escaped to
/// show as typed.
[[nodiscard]] platform::Notification parts_form(const NotificationOptions& options, const AppNames& names,
                                                bool body_markup);

/// The document form: the parts with the toast document in the layout of `system_major`, shown under `app_id`.
[[nodiscard]] platform::Notification document_form(const NotificationOptions& options, const AppNames& names,
                                                   std::string_view app_id, std::uint32_t system_major);

}  // namespace velix::notification
