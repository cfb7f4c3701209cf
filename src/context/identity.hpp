// The compiled-in description of the program: identity, package information, window record and app settings.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/version.hpp"
#include "support/semver.hpp"
#include "url/url.hpp"

namespace velix {

/// Who the program is.
struct Identity {
  std::string product_name;
  semver::Version version;
  std::string identifier;  ///< reverse-domain form; names the web view data folder
  std::optional<std::string> main_binary_name;
  std::optional<std::string> schema;
};

/// The platform's record of the running package, reported by the application-information commands.
struct PackageInfo {
  std::string name;
  semver::Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

/// A page served by the app scheme, by its path.
struct AppUrl {
  std::string path;
};
/// A page on the network, such as the hosted application.
struct ExternalUrl {
  url::Url url;
};
/// Where a window's web view starts.
using WebviewUrl = std::variant<AppUrl, ExternalUrl>;

enum class Theme : std::uint8_t { light, dark };
enum class WindowEffect : std::uint8_t { blur, acrylic, mica, mica_dark, mica_light, tabbed };
enum class BackgroundThrottling : std::uint8_t { disabled, suspend, throttle };
enum class ScrollBarStyle : std::uint8_t { platform_default, fluent_overlay };
enum class TitleBarStyle : std::uint8_t { visible, transparent, overlay };

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

struct LogicalPoint {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

/// The class name a window gets when its record sets no override.
inline constexpr std::string_view default_window_class_name = "Velix Window";

/// Settings of one window and its web view. Sizes and positions are logical pixels. Defaults are the neutral
/// values; a record only states what differs.
struct WindowConfig {
  std::string label;
  bool create = true;  ///< created by the platform at start-up
  WebviewUrl url = AppUrl{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;  ///< the host turns dropped files into page events
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool prevent_overflow = false;  ///< keep inside the monitor's work area
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;  ///< take focus when created
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_class_name;  ///< nullopt: default_window_class_name
  std::optional<Theme> theme;                    ///< nullopt: follow the system
  bool shadow = true;
  std::vector<WindowEffect> window_effects;  ///< empty: none
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<url::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;  ///< serve the app scheme as https instead of http
  std::optional<bool> devtools;   ///< nullopt: the build's default
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;  ///< nullopt: the web view's default
  bool javascript_disabled = false;
  bool general_autofill = true;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::platform_default;
  std::optional<std::string> additional_browser_args;
  // Fields for other operating systems, kept at their neutral values here.
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  bool hidden_title = false;
  std::optional<LogicalPoint> traffic_light_position;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;

  /// The native window class name: the override, or default_window_class_name.
  [[nodiscard]] std::string_view class_name() const {
    return window_class_name ? std::string_view(*window_class_name) : default_window_class_name;
  }
};

/// Page isolation: off ("brownfield") or an isolation application.
enum class PatternKind : std::uint8_t { brownfield, isolation };

/// Settings for the whole application that the platform reads at start-up.
struct AppSettings {
  bool with_global_api = false;  ///< inject the page-global API object and the services' global scripts
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  PatternKind pattern = PatternKind::brownfield;
  std::vector<std::pair<std::string, std::string>> local_file_headers;  ///< empty: none
  std::vector<std::string> capabilities;                                ///< empty: the grants come compiled in
  std::optional<std::string> tray_icon;                                 ///< nullopt: no tray icon
  bool macos_private_api = false;
  nlohmann::json service_config = nlohmann::json::object();  ///< per-service configuration; empty object here

  /// The page sees the pattern by this name ("brownfield" or "isolation").
  [[nodiscard]] std::string_view pattern_name() const {
    return pattern == PatternKind::brownfield ? "brownfield" : "isolation";
  }
};

}  // namespace velix

namespace nubo {

inline constexpr std::string_view product_name = "NUBO";
inline constexpr std::string_view identifier = "in.nubo.desktop";
inline constexpr std::string_view main_window_label = "main";

/// The identity record, with the version parsed; fails with the parser's text.
[[nodiscard]] std::expected<velix::Identity, std::string> build_identity();

/// The package information reported to pages; its name is the product name.
[[nodiscard]] velix::PackageInfo build_package_info(const velix::Identity& identity);

/// The start URL: the hosted origin followed by "/", parsed; fails with the parser's text.
[[nodiscard]] std::expected<velix::url::Url, std::string> start_url();

/// The `main` window's record, starting at `start`.
[[nodiscard]] velix::WindowConfig build_main_window(velix::url::Url start);

/// The application-wide settings.
[[nodiscard]] velix::AppSettings build_app_settings();

}  // namespace nubo
