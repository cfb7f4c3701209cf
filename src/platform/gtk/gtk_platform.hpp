// The Linux edition of the platform: GTK 3 event loop, windows and WebKitGTK 4.1 web views.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace velix::platform::gtk {

/// How one start of the program meets a process of the same application id that already runs in the session.
enum class Instances {
  /// Every start is a process of its own; nothing is claimed on the session bus.
  separate,
  /// The first start owns the application id on the session bus; a later start asks it to present its windows
  /// and ends. Two processes on one engine profile would fight over its storage.
  single,
  /// Owns the application id while it is free, so later `single` starts hand over to this process, but never hands
  /// over itself: a WebDriver session needs the very process it started.
  claim,
};

/// Choices of the Linux edition that the abstract interface does not carry.
struct Gtk3PlatformOptions {
  /// Name and version the web view reports to a WebDriver client.
  std::string application_name;
  std::array<unsigned, 3> application_version{0, 0, 0};
  /// Test builds only: a PEM certificate file accepted for one host; never a blanket TLS exception.
  std::optional<std::string> tls_host;
  std::optional<std::filesystem::path> tls_certificate_file;
  /// The desktop identity, as the desktop entry names it: program name, X11 class, Wayland application id, the
  /// themed icon's name and the session bus name. Empty: the toolkit's defaults, no bus name, no themed icon.
  std::string application_id;
  /// Applies only with an application id and a session bus; without a bus every start runs on its own.
  Instances instances = Instances::separate;
};

/// The platform on GTK 3 + WebKitGTK 4.1. Create it on the process's first thread, which then calls `run`.
class Gtk3Platform final : public Platform {
 public:
  /// Opens the display; fails with the toolkit's reason when there is none.
  [[nodiscard]] static std::expected<std::unique_ptr<Gtk3Platform>, std::string> create(Gtk3PlatformOptions options);
  ~Gtk3Platform() override;
  Gtk3Platform(const Gtk3Platform&) = delete;
  Gtk3Platform& operator=(const Gtk3Platform&) = delete;

  void post(std::function<void()> task) override;
  [[nodiscard]] std::expected<void, std::string> create_window(const WindowSpec& window, const WebViewSpec& webview,
                                                               Core& core) override;
  [[nodiscard]] WebView* find_webview(std::string_view label) override;
  [[nodiscard]] Window* find_window(std::string_view label) override;
  [[nodiscard]] std::vector<std::string> window_labels() const override;
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> webview_labels() const override;
  [[nodiscard]] std::vector<MonitorInfo> monitors() const override;
  [[nodiscard]] std::optional<MonitorInfo> primary_monitor() const override;
  [[nodiscard]] std::optional<MonitorInfo> monitor_from_point(double x, double y) const override;
  [[nodiscard]] PhysicalPosition cursor_position() const override;
  [[nodiscard]] DesktopServices& desktop() override;
  void set_menu_bar(std::string_view window, std::optional<std::vector<MenuEntry>> menus,
                    MenuActivation on_activate) override;
  void update_menu_item(std::uint32_t id, const MenuItemState& state) override;
  bool replace_menu_children(std::string_view window, std::uint32_t id,
                             const std::vector<MenuEntry>& children) override;
  void popup_menu(std::string_view window, std::vector<MenuEntry> entries, std::optional<LogicalPosition> at,
                  MenuActivation on_activate) override;
  int run() override;

  /// True when another process already owned the application id: it has been asked to present its windows, and
  /// this process creates none and should end with status 0.
  [[nodiscard]] bool handed_over() const;

 private:
  struct Impl;
  explicit Gtk3Platform(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// Asks `window` to close as its close button does: the host's close request decides. Returns false when the
/// window is not one of this edition's.
bool request_close(Window& window);

}  // namespace velix::platform::gtk
