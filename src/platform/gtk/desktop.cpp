// The Linux desktop's answers to the core: per-user data folder and the user's language.
#include "platform/gtk/desktop.hpp"

namespace velix::platform::gtk {

LinuxDesktopServices::LinuxDesktopServices(webview::EnvLookup env) : env_(std::move(env)) {}

std::optional<std::filesystem::path> LinuxDesktopServices::user_data_dir() const {
  return webview::xdg_data_home(env_);
}

std::string LinuxDesktopServices::user_language() const {
  auto languages = webview::user_languages(env_);
  // The untranslated C locale reads as American English, as the toolkit's own fallback does.
  return languages.empty() ? std::string("en-US") : std::move(languages.front());
}

}  // namespace velix::platform::gtk
