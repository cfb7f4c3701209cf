// A native top-level window of the Windows edition, per-monitor DPI aware, with its menu bar and web view.
#pragma once

#include <windows.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/engine.hpp"
#include "platform/win32/menus.hpp"

namespace velix::platform::win32 {

class Win32Platform;

/// A native top-level window of class `WindowSpec::class_name`, per-monitor DPI aware.
class Win32Window final : public Window {
 public:
  Win32Window(Win32Platform& platform, WindowSpec spec, Core& core);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  /// Creates the native window, hidden, at its configured inner size for the DPI where it opens.
  [[nodiscard]] std::expected<void, std::string> create();
  /// Shows it as its WindowSpec says (maximized, focused).
  void show();
  /// The web view it holds, sized to it; keyboard focus follows into the page when the window has it.
  void attach(std::unique_ptr<Win32WebView> view);
  [[nodiscard]] Win32WebView* view() const { return view_.get(); }
  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  [[nodiscard]] bool alive() const { return hwnd_ != nullptr; }
  [[nodiscard]] std::uint32_t dpi() const;

  /// The menu bar, replaced whole; nullptr takes it away.
  void set_menu_bar(std::unique_ptr<BuiltMenu> menu);
  [[nodiscard]] BuiltMenu* menu_bar() const { return menu_bar_.get(); }
  /// The accelerator table of the menu bar, or nullptr.
  [[nodiscard]] HACCEL accelerators() const { return accelerators_; }
  /// A key pressed while the page has focus (`virt`: the accel_flag bits of the modifiers held): true when it is a
  /// shortcut of the menu bar, whose command then runs as the accelerator table would run it.
  bool press_accelerator(std::uint16_t key, std::uint8_t virt);
  /// Another start of the program asked for this window: restored, shown and focused.
  void bring_forward();
  /// Rebuilds the accelerator table and redraws the bar after its items changed.
  void menu_bar_changed();
  /// Carries out a picked command of `menu` (a predefined item's own job, or the page's activation).
  void run_menu_command(BuiltMenu& menu, UINT command);

  // Window
  [[nodiscard]] const std::string& label() const override { return spec_.label; }
  [[nodiscard]] double scale_factor() const override;
  [[nodiscard]] PhysicalSize inner_size() const override;
  [[nodiscard]] PhysicalSize outer_size() const override;
  [[nodiscard]] PhysicalPosition inner_position() const override;
  [[nodiscard]] PhysicalPosition outer_position() const override;
  [[nodiscard]] std::string title() const override;
  [[nodiscard]] bool is_focused() const override;
  [[nodiscard]] bool is_maximized() const override;
  [[nodiscard]] bool is_minimized() const override;
  [[nodiscard]] bool is_fullscreen() const override { return fullscreen_.has_value(); }
  [[nodiscard]] bool is_visible() const override;
  [[nodiscard]] bool is_resizable() const override;
  [[nodiscard]] bool is_decorated() const override;
  [[nodiscard]] bool is_dark_theme() const override { return dark_; }
  [[nodiscard]] bool is_maximizable() const override;
  [[nodiscard]] bool is_minimizable() const override;
  [[nodiscard]] bool is_closable() const override;
  [[nodiscard]] bool is_enabled() const override;
  [[nodiscard]] bool is_always_on_top() const override;
  [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override;
  void toggle_maximize() override;
  void start_dragging() override;
  void destroy() override;

  /// Fills or leaves the monitor.
  void toggle_fullscreen();
  /// Destroys the native window without telling anyone: for a failed start and for windows still open when the
  /// platform goes, whose host may already be gone.
  void dispose();

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void emit(const WindowEvent& event);
  [[nodiscard]] DWORD style() const;
  [[nodiscard]] DWORD ex_style() const;
  void apply_theme();
  void on_close_request();

  struct SavedPlacement {
    WINDOWPLACEMENT placement{};
    LONG_PTR style = 0;
  };

  Win32Platform& platform_;
  WindowSpec spec_;
  Core& core_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool dark_ = false;
  std::optional<SavedPlacement> fullscreen_;
  std::unique_ptr<Win32WebView> view_;
  std::unique_ptr<BuiltMenu> menu_bar_;
  HACCEL accelerators_ = nullptr;
  std::vector<AccelRecord> accelerator_records_;  ///< what accelerators_ holds, for keys the page's engine reports
  UINT bring_forward_message_ = 0;
};

/// Whether the user's apps theme is dark (AppsUseLightTheme is 0).
[[nodiscard]] bool system_prefers_dark();

}  // namespace velix::platform::win32
