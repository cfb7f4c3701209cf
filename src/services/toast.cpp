// The Windows toast of a notification: its sound table, its XML document and the identity it is shown under.
#include "services/toast.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace velix::notification {
namespace detail {
namespace {

struct SoundName {
  std::string_view name;
  SoundFamily family;
};

// Every sound name Windows knows a toast sound for; anything else, other case included, is silence.
constexpr std::array<SoundName, 25> sound_names{{
    {"Default", SoundFamily::system_default},
    {"IM", SoundFamily::im},
    {"Mail", SoundFamily::mail},
    {"Reminder", SoundFamily::reminder},
    {"SMS", SoundFamily::sms},
    {"Alarm", SoundFamily::alarm},
    {"Alarm2", SoundFamily::alarm},
    {"Alarm3", SoundFamily::alarm},
    {"Alarm4", SoundFamily::alarm},
    {"Alarm5", SoundFamily::alarm},
    {"Alarm6", SoundFamily::alarm},
    {"Alarm7", SoundFamily::alarm},
    {"Alarm8", SoundFamily::alarm},
    {"Alarm9", SoundFamily::alarm},
    {"Alarm10", SoundFamily::alarm},
    {"Call", SoundFamily::call},
    {"Call2", SoundFamily::call},
    {"Call3", SoundFamily::call},
    {"Call4", SoundFamily::call},
    {"Call5", SoundFamily::call},
    {"Call6", SoundFamily::call},
    {"Call7", SoundFamily::call},
    {"Call8", SoundFamily::call},
    {"Call9", SoundFamily::call},
    {"Call10", SoundFamily::call},
}};

constexpr std::string_view silent_audio = R"(<audio silent="true" />)";

struct Entity {
  char c;
  std::string_view text;
};

constexpr std::array<Entity, 5> entities{{
    {'"', "&quot;"},
    {'&', "&amp;"},
    {'\'', "&apos;"},
    {'<', "&lt;"},
    {'>', "&gt;"},
}};

// Windows 10 reports major 10 and renders the adaptive template; 8 and 8.1 report 6 and know only the legacy ones.
constexpr std::uint32_t first_generic_major = 7;

constexpr std::array<std::string_view, 2> development_dirs{"\\target\\debug", "\\target\\release"};

}  // namespace
}  // namespace detail

std::optional<SoundFamily> sound_family(std::optional<std::string_view> sound) {
  if (!sound) return std::nullopt;
  for (const detail::SoundName& entry : detail::sound_names) {
    if (entry.name == *sound) return entry.family;
  }
  return std::nullopt;
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    std::string_view replacement;
    for (const detail::Entity& entity : detail::entities) {
      if (entity.c == c) replacement = entity.text;
    }
    if (replacement.empty()) {
      out.push_back(c);
    } else {
      out.append(replacement);
    }
  }
  return out;
}

std::string toast_audio(std::optional<std::string_view> sound) {
  const std::optional<SoundFamily> family = sound_family(sound);
  if (!family) return std::string(detail::silent_audio);
  switch (*family) {
    case SoundFamily::system_default:
      return {};
    // Without loop="true" Windows plays a looping sound once.
    case SoundFamily::alarm:
    case SoundFamily::call:
      return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + std::string(*sound) + R"(" />)";
    default:
      return R"(<audio src="ms-winsoundevent:Notification.)" + std::string(*sound) + R"(" />)";
  }
}

std::string toast_document(const NotificationOptions& options, std::string_view product_name,
                           std::uint32_t windows_major) {
  const std::string binding_template = windows_major >= detail::first_generic_major ? "ToastGeneric" : "ToastText04";
  const std::string texts = R"(<text id="1">)" + escape_xml(options.title.value_or(std::string(product_name))) +
                            R"(</text><text id="2"></text><text id="3">)" + escape_xml(options.body.value_or("")) +
                            "</text>";
  // The indents and the empty slots (scenario, image, progress, actions) belong to the fixed template and stay
  // as they are, so the document is the same text on every build.
  const std::array<std::pair<std::size_t, std::string>, 11> lines{{
      {0, R"(<toast duration="short" >)"},
      {16, "<visual>"},
      {20, R"(<binding template=")" + binding_template + R"(">)"},
      {24, ""},
      {24, texts},
      {24, ""},
      {20, "</binding>"},
      {16, "</visual>"},
      {16, toast_audio(options.sound)},
      {16, ""},
      {12, "</toast>"},
  }};
  std::string document;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) document.push_back('\n');
    document.append(lines[i].first, ' ').append(lines[i].second);
  }
  return document;
}

std::string_view toast_app_id(std::string_view executable_dir, std::string_view identifier) {
  // A build run from the source tree is not registered with Windows, which drops toasts of unknown identities.
  for (const std::string_view dir : detail::development_dirs) {
    if (executable_dir.ends_with(dir)) return powershell_app_id;
  }
  return identifier;
}

}  // namespace velix::notification
