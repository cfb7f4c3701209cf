// The Windows edition of the platform on Win32: the event loop with its posted tasks, top-level windows with
// per-monitor DPI, native menus, monitors, and the engine boundary that puts a web view into a window.
#pragma once

#include <windows.h>

#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/accelerator_keys.hpp"

namespace velix::platform::win32 {

class Win32Platform;
class Win32Window;

/// The web view an engine puts into a window. Used on the UI thread only.
class HostedView : public WebView {
 public:
  /// Keeps the view covering its window's client area; called after every size or DPI change.
  virtual void fit() = 0;
  /// Runs a predefined edit item (copy, cut, paste, select all, undo, redo) in the page.
  virtual void edit(MenuAction action) = 0;
};

/// Puts a web view into a new window: the shipped program's WebView2 boundary, or a test's stand-in.
class Engine {
 public:
  virtual ~Engine() = default;
  /// Creates the view that fills `window`; the error is the whole reason start-up fails.
  [[nodiscard]] virtual std::expected<std::unique_ptr<HostedView>, std::string> create_view(Win32Window& window,
                                                                                            const WebViewSpec& spec,
                                                                                            Host& host) = 0;
};

/// One built native menu: its handle, what each command id stands for, where each core item sits, and the
/// accelerators of its items.
struct BuiltMenu {
  struct Command {
    std::uint32_t id = 0;
    MenuEntryKind kind = MenuEntryKind::item;
    MenuAction action = MenuAction::none;
    std::shared_ptr<const AboutMetadata> about;
  };
  struct Placement {
    std::uint32_t id = 0;
    HMENU parent = nullptr;
    UINT position = 0;
    UINT command = 0;  ///< 0 for submenus
  };
  HMENU handle = nullptr;
  std::map<UINT, Command> commands;
  std::vector<Placement> placements;
  std::map<std::uint32_t, MenuItemState> states;  ///< by core id, as last shown
  std::vector<HBITMAP> bitmaps;
  MenuActivation on_activate;

  BuiltMenu() = default;
  BuiltMenu(const BuiltMenu&) = delete;
  BuiltMenu& operator=(const BuiltMenu&) = delete;
  /// Frees the bitmaps; the menu itself only when `owns_handle` (a menu bar dies with its window).
  ~BuiltMenu();
  bool owns_handle = true;

  /// The accelerator records of every item that has one the window system can express.
  [[nodiscard]] std::vector<AccelRecord> accelerators() const;
};

/// Builds a menu bar (`bar`) or a context menu from the core's entries.
[[nodiscard]] std::unique_ptr<BuiltMenu> build_menu(const std::vector<MenuEntry>& entries, bool bar);
/// Gives every placement of item `id` in `menu` this state; true when something changed on screen.
bool apply_menu_state(BuiltMenu& menu, std::uint32_t id, const MenuItemState& state);

/// A native top-level window of class `WindowSpec::class_name`, per-monitor DPI aware.
class Win32Window final : public Window {
 public:
  Win32Window(Win32Platform& platform, WindowSpec spec, Host& host);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  /// Creates the native window, hidden, at its configured inner size for the DPI where it opens.
  [[nodiscard]] std::expected<void, std::string> create();
  /// Shows it as its WindowSpec says (maximized, focused).
  void show();
  /// The web view it holds.
  void attach(std::unique_ptr<HostedView> view);
  [[nodiscard]] HostedView* view() const { return view_.get(); }
  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  [[nodiscard]] bool alive() const { return hwnd_ != nullptr; }
  [[nodiscard]] std::uint32_t dpi() const;

  /// The menu bar, replaced whole; nullptr takes it away.
  void set_menu_bar(std::unique_ptr<BuiltMenu> menu);
  [[nodiscard]] BuiltMenu* menu_bar() const { return menu_bar_.get(); }
  /// The accelerator table of the menu bar, or nullptr.
  [[nodiscard]] HACCEL accelerators() const { return accelerators_; }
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
  Host& host_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool dark_ = false;
  std::optional<SavedPlacement> fullscreen_;
  std::unique_ptr<HostedView> view_;
  std::unique_ptr<BuiltMenu> menu_bar_;
  HACCEL accelerators_ = nullptr;
};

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
                                                               Host& host) override;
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

/// The text of a wide string as UTF-8.
[[nodiscard]] std::string utf8(std::wstring_view text);
/// UTF-8 as a wide string.
[[nodiscard]] std::wstring wide(std::string_view text);
/// The system's message for an error code, without trailing line breaks.
[[nodiscard]] std::string system_message(DWORD code);
/// The system's message for an error code, then " (os error <code>)".
[[nodiscard]] std::string os_error_text(DWORD code);

/// The monitor record of a monitor handle.
[[nodiscard]] std::optional<MonitorInfo> monitor_info(HMONITOR monitor);

/// Whether the user's apps theme is dark (AppsUseLightTheme is 0).
[[nodiscard]] bool system_prefers_dark();

}  // namespace velix::platform::win32
