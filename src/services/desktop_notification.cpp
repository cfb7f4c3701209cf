// The freedesktop form of a notification: what one org.freedesktop.Notifications.Notify call carries.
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

NotifyCall notify_call(const NotificationOptions& options, const AppNames& names, bool body_markup) {
  NotifyCall call;
  call.app_name = std::string(names.product_name);
  if (options.icon && detail::is_icon_name(*options.icon)) call.app_icon = *options.icon;
  call.summary = options.title.value_or(std::string(names.product_name));
  // With body markup the server reads the body as XML: escaped, "a & b <c>" shows as typed.
  const std::string body = options.body.value_or("");
  call.body = body_markup ? escape_xml(body) : body;
  call.hints.push_back({"desktop-entry", std::string(names.identifier)});
  const std::optional<SoundFamily> family = sound_family(options.sound);
  if (!family) {
    call.hints.push_back({"suppress-sound", true});
  } else if (auto name = freedesktop_sound(options.sound)) {
    call.hints.push_back({"sound-name", std::string(*name)});
  }
  return call;
}

}  // namespace velix::notification
