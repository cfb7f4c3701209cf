// The Linux desktop's answers to the core: per-user data folder and the user's language.
#pragma once

#include "platform/platform.hpp"
#include "webview/host_settings.hpp"

namespace velix::platform::gtk {

/// Desktop services of a Linux session, read from the XDG and locale environment.
class LinuxDesktopServices final : public DesktopServices {
 public:
  /// `env` is the process environment in the program; tests pass their own table.
  explicit LinuxDesktopServices(webview::EnvLookup env = webview::process_environment());
  [[nodiscard]] std::optional<std::filesystem::path> user_data_dir() const override;
  [[nodiscard]] std::string user_language() const override;

 private:
  webview::EnvLookup env_;
};

}  // namespace velix::platform::gtk
