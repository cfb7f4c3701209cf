// The Windows edition of the platform on Win32: the event loop with its posted tasks, the window list, monitors
// and the cursor; windows, menus and the engine boundary have headers of their own.
#pragma once

#include <windows.h>

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/engine.hpp"
#include "platform/win32/menus.hpp"
#include "platform/win32/window.hpp"

namespace velix::platform::win32 {

/// The Win32 platform. Create it on the thread that will run the loop.
class Win32Platform final : public Platform {
 public:
  /// Makes the process per-monitor DPI aware, initialises COM for the UI thread and creates the window that
  /// carries posted tasks. The error is the system's message.
  [[nodiscard]] static std::expected<std::unique_ptr<Win32Platform>, std::string> create(
      std::unique_ptr<Engine> engine, std::unique_ptr<DesktopServices> desktop);
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  // Platform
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
  [[nodiscard]] DesktopServices& desktop() override { return *desktop_; }
  void set_menu_bar(std::string_view window, std::optional<std::vector<MenuEntry>> menus,
                    MenuActivation on_activate) override;
  void update_menu_item(std::uint32_t id, const MenuItemState& state) override;
  void popup_menu(std::string_view window, std::vector<MenuEntry> entries, std::optional<LogicalPosition> at,
                  MenuActivation on_activate) override;
  int run() override;

  /// A window's native window is gone: it leaves the list, and the loop ends with the last one.
  void window_destroyed(Win32Window& window);
  /// Asks every window to close, as its close button does (the Quit item).
  void quit();

 private:
  Win32Platform(std::unique_ptr<Engine> engine, std::unique_ptr<DesktopServices> desktop);
  static LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void run_tasks();
  [[nodiscard]] Win32Window* live_window(std::string_view label) const;
  [[nodiscard]] HACCEL accelerators_for(HWND hwnd) const;

  std::unique_ptr<Engine> engine_;
  std::unique_ptr<DesktopServices> desktop_;
  HWND task_window_ = nullptr;
  bool com_initialised_ = false;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  bool loop_ended_ = false;
  std::vector<std::unique_ptr<Win32Window>> windows_;  ///< live windows, in creation order
  std::vector<std::unique_ptr<Win32Window>> closed_;   ///< destroyed ones, kept until the platform goes
  BuiltMenu* open_popup_ = nullptr;
};

/// The monitor record of a monitor handle.
[[nodiscard]] std::optional<MonitorInfo> monitor_info(HMONITOR monitor);

}  // namespace velix::platform::win32
