// A notification as the desktop is handed it: the page's options in the parts form or in the document form.
#include "services/desktop_notification.hpp"

#include <array>
#include <utility>

#include "services/toast.hpp"
#include "support/ascii.hpp"

namespace velix::notification {
namespace detail {
namespace {

struct FreedesktopSound {
  SoundFamily family;
  std::string_view name;
};

// The toast sounds as freedesktop sound names (Sound Naming Specification):
//   "Default"              no sound hint: the server plays its own default
//   "IM", "SMS"            message-new-instant
//   "Mail"                 message-new-email
//   "Reminder"             alarm-clock-elapsed
//   "Alarm" … "Alarm10"    alarm-clock-elapsed
//   "Call" … "Call10"      phone-incoming-call
//   absent, anything else  suppress-sound: true (silence, as on Windows)
constexpr std::array<FreedesktopSound, 6> freedesktop_sounds{{
    {SoundFamily::im, "message-new-instant"},
    {SoundFamily::sms, "message-new-instant"},
    {SoundFamily::mail, "message-new-email"},
    {SoundFamily::reminder, "alarm-clock-elapsed"},
    {SoundFamily::alarm, "alarm-clock-elapsed"},
    {SoundFamily::call, "phone-incoming-call"},
}};

/// Whether `icon` is a name for the icon theme. Paths and URIs are not passed on: they would have the
/// notification server open whatever local file a page names.
[[nodiscard]] bool is_icon_name(std::string_view icon) {
  if (icon.empty() || icon.front() == '.') return false;
  for (const char c : icon) {
    const bool allowed = ascii::is_alnum(c) || c == '-' || c == '_' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace
}  // namespace detail

std::optional<std::string_view> freedesktop_sound(std::optional<std::string_view> sound) {
  const std::optional<SoundFamily> family = sound_family(sound);
  if (!family) return std::nullopt;
  for (const detail::FreedesktopSound& entry : detail::freedesktop_sounds) {
    if (entry.family == *family) return entry.name;
  }
  return std::nullopt;
}

platform::Notification parts_form(const NotificationOptions& options, const AppNames& names, bool body_markup) {
  platform::Notification notification;
  notification.app_name = std::string(names.product_name);
  notification.app_id = std::string(names.identifier);
  if (options.icon && detail::is_icon_name(*options.icon)) notification.icon = *options.icon;
  notification.title = options.title.value_or(std::string(names.product_name));
  // With body markup the display reads the body as XML: escaped, "a & b <c>" shows as typed.
  const std::string body = options.body.value_or("");
  notification.body = body_markup ? escape_xml(body) : body;
  if (!sound_family(options.sound)) {
    notification.sound = platform::NotificationSound::silent;
  } else if (auto name = freedesktop_sound(options.sound)) {
    notification.sound = platform::NotificationSound::named;
    notification.sound_name = std::string(*name);
  } else {
    notification.sound = platform::NotificationSound::system_default;
  }
  return notification;
}

platform::Notification document_form(const NotificationOptions& options, const AppNames& names, std::string_view app_id,
                                     std::uint32_t system_major) {
  platform::Notification notification = parts_form(options, names, false);
  notification.app_id = std::string(app_id);
  notification.document = toast_document(options, names.product_name, system_major);
  return notification;
}

}  // namespace velix::notification
