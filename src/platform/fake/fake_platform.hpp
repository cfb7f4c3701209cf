// A fake platform for unit tests: windows and web views that record what the core asks of them, and a UI-thread
// queue that runs posted tasks when the test says so.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace velix::platform::fake {

class FakeWebView;

/// A window that only stores values; destroy() marks it and removes it from the platform.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(WindowSpec spec) : spec_(std::move(spec)) {}
  [[nodiscard]] const std::string& label() const override { return spec_.label; }
  [[nodiscard]] double scale_factor() const override { return scale; }
  [[nodiscard]] PhysicalSize inner_size() const override { return size; }
  [[nodiscard]] PhysicalSize outer_size() const override { return size; }
  [[nodiscard]] PhysicalPosition inner_position() const override { return position; }
  [[nodiscard]] PhysicalPosition outer_position() const override { return position; }
  [[nodiscard]] std::string title() const override { return spec_.title; }
  [[nodiscard]] bool is_focused() const override { return focused; }
  [[nodiscard]] bool is_maximized() const override { return maximized; }
  [[nodiscard]] bool is_minimized() const override { return false; }
  [[nodiscard]] bool is_fullscreen() const override { return spec_.fullscreen; }
  [[nodiscard]] bool is_visible() const override { return spec_.visible; }
  [[nodiscard]] bool is_resizable() const override { return spec_.resizable; }
  [[nodiscard]] bool is_decorated() const override { return spec_.decorations; }
  [[nodiscard]] bool is_dark_theme() const override { return dark; }
  [[nodiscard]] bool is_maximizable() const override { return spec_.resizable; }
  [[nodiscard]] bool is_minimizable() const override { return true; }
  [[nodiscard]] bool is_closable() const override { return true; }
  [[nodiscard]] bool is_enabled() const override { return true; }
  [[nodiscard]] bool is_always_on_top() const override { return false; }
  [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override { return monitor; }
  void toggle_maximize() override { maximized = !maximized; }
  void start_dragging() override { ++drag_starts; }
  void destroy() override { destroyed = true; }

  [[nodiscard]] const WindowSpec& spec() const { return spec_; }

  double scale = 1.0;
  PhysicalSize size{1360, 860};
  PhysicalPosition position{};
  bool focused = true;
  bool maximized = false;
  bool dark = false;
  std::optional<MonitorInfo> monitor;
  int drag_starts = 0;
  bool destroyed = false;

 private:
  WindowSpec spec_;
};

/// A web view whose evaluated scripts are recorded in order.
class FakeWebView final : public WebView {
 public:
  FakeWebView(WebViewSpec spec, FakeWindow& window) : spec_(std::move(spec)), window_(&window), url_(spec_.start_url) {}
  [[nodiscard]] const std::string& label() const override { return spec_.label; }
  [[nodiscard]] Window& window() override { return *window_; }
  [[nodiscard]] std::string url() const override { return url_; }
  [[nodiscard]] std::uint64_t document_id() const override { return document_id_; }
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }
  [[nodiscard]] PhysicalPosition position() const override { return place; }
  [[nodiscard]] PhysicalSize size() const override { return extent; }

  [[nodiscard]] const WebViewSpec& spec() const { return spec_; }
  /// Pretends the page navigated to `url` (the host is not told; call Core::on_document_replaced for that).
  void set_url(std::string url) {
    url_ = std::move(url);
    ++document_id_;
  }
  /// Changes what url() answers within the same document, as an edition's does that can name a message's sender
  /// only while that message is in hand.
  void set_url_keeping_document(std::string url) { url_ = std::move(url); }

  std::vector<std::string> scripts;
  PhysicalPosition place{};
  PhysicalSize extent{1360, 860};

 private:
  WebViewSpec spec_;
  FakeWindow* window_;
  std::string url_;
  std::uint64_t document_id_ = 1;
};

/// Desktop services that answer from fields and record what they were asked to open, show and notify.
/// Thread-safe: the core calls the opening and notifying members from its task pool.
class FakeDesktop final : public DesktopServices {
 public:
  [[nodiscard]] std::optional<std::filesystem::path> user_data_dir() const override { return data_dir; }
  [[nodiscard]] std::string user_language() const override { return language; }
  [[nodiscard]] std::optional<std::string> environment(std::string_view name) const override;
  [[nodiscard]] std::string home_dir() const override { return home; }
  [[nodiscard]] std::expected<std::string, std::string> executable_dir() const override { return executable; }
  [[nodiscard]] std::string temp_dir() const override { return temp; }
  [[nodiscard]] std::expected<std::string, std::string> current_dir() const override { return current; }
  [[nodiscard]] std::optional<std::string> read_text_file(const std::filesystem::path& path) const override;
  [[nodiscard]] bool path_exists(const std::filesystem::path& path) const override;
  [[nodiscard]] bool is_folder(const std::filesystem::path& path) const override;
  [[nodiscard]] std::expected<void, std::string> open_uri(const std::string& uri) override;
  [[nodiscard]] std::expected<void, std::string> launch(const std::string& program,
                                                        const std::vector<std::string>& arguments) override;
  [[nodiscard]] std::expected<void, std::string> show_folder(const std::string& folder) override;
  [[nodiscard]] std::expected<void, std::string> show_items(const FolderItems& items) override;
  [[nodiscard]] NotificationForm notification_form() const override { return form; }
  [[nodiscard]] std::expected<bool, std::string> notification_body_markup() override;
  [[nodiscard]] std::uint32_t system_major_version() const override { return system_major; }
  [[nodiscard]] std::expected<void, std::string> show_notification(const Notification& notification) override;

  /// One recorded request: its kind ("open_uri", "launch", "show_folder", "show_items") and its texts (for
  /// "show_items" the folder, then the items).
  struct Request {
    std::string kind;
    std::vector<std::string> texts;
    friend bool operator==(const Request&, const Request&) = default;
  };
  [[nodiscard]] std::vector<Request> requests() const;
  /// The notifications shown, also those whose display failed.
  [[nodiscard]] std::vector<Notification> notifications() const;

  std::optional<std::filesystem::path> data_dir = std::filesystem::path("/tmp/fake-data");
  std::string language = "en-GB";
  std::map<std::string, std::string, std::less<>> env;
  std::string home = "/home/ada";
  std::expected<std::string, std::string> executable = std::string("/opt/nubo");
  std::string temp = "/tmp";
  std::expected<std::string, std::string> current = std::string("/home/ada/work");
  std::map<std::string, std::string> files;  ///< path → content, also the paths that exist
  std::set<std::string> folders;             ///< paths that exist and are folders
  /// When set, the opening requests fail with this text (the request is still recorded).
  std::optional<std::string> open_failure;
  /// Failures of one kind of request only ("show_items", …, and "show_notification"), by kind; recorded all
  /// the same.
  std::map<std::string, std::string, std::less<>> failures;
  /// The notification display: whether it reads body markup, or the error of a missing one.
  std::expected<bool, std::string> body_markup = false;
  NotificationForm form = NotificationForm::parts;
  std::uint32_t system_major = 10;
  /// When valid, the question to the notification display waits for it first: a server that does not answer
  /// until it is ready.
  std::shared_future<void> notification_server_ready;

 private:
  std::expected<void, std::string> record(std::string kind, std::vector<std::string> texts);
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<Notification> notifications_;
};

/// The fake platform. post() is thread-safe; everything else belongs to the test's thread.
class FakePlatform final : public Platform {
 public:
  void post(std::function<void()> task) override;
  [[nodiscard]] std::expected<void, std::string> create_window(const WindowSpec& window, const WebViewSpec& webview,
                                                               Core& core) override;
  [[nodiscard]] WebView* find_webview(std::string_view label) override;
  [[nodiscard]] Window* find_window(std::string_view label) override;
  [[nodiscard]] std::vector<std::string> window_labels() const override;
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> webview_labels() const override;
  [[nodiscard]] std::vector<MonitorInfo> monitors() const override { return monitor_list; }
  [[nodiscard]] std::optional<MonitorInfo> primary_monitor() const override;
  [[nodiscard]] std::optional<MonitorInfo> monitor_from_point(double x, double y) const override;
  [[nodiscard]] PhysicalPosition cursor_position() const override { return cursor; }
  [[nodiscard]] DesktopServices& desktop() override { return desktop_; }
  [[nodiscard]] FakeDesktop& fake_desktop() { return desktop_; }
  /// Runs posted tasks until none is left, then returns `exit_status`.
  int run() override;
  void set_menu_bar(std::string_view window, std::optional<std::vector<MenuEntry>> menus,
                    MenuActivation on_activate) override;
  void update_menu_item(std::uint32_t id, const MenuItemState& state) override;
  bool replace_menu_children(std::string_view window, std::uint32_t id,
                             const std::vector<MenuEntry>& children) override;
  void popup_menu(std::string_view window, std::vector<MenuEntry> entries, std::optional<LogicalPosition> at,
                  MenuActivation on_activate) override;

  /// A menu as the fake shows it: its entries, kept current by update_menu_item, and who hears of picks.
  struct ShownMenu {
    std::vector<MenuEntry> entries;
    MenuActivation on_activate;
  };
  struct Popup {
    std::string window;
    std::optional<LogicalPosition> at;
    ShownMenu menu;
  };
  /// Picks item `id` in `menu` as a user would: a missing or disabled item does nothing, a check item flips on
  /// screen first, a predefined item does its job (recorded in `performed`) instead of telling the core. True
  /// when an enabled item was picked.
  bool pick(ShownMenu& menu, std::uint32_t id);
  /// The shown entry `id` in `menu` (the first in pre-order), or nullptr.
  [[nodiscard]] static MenuEntry* find_entry(ShownMenu& menu, std::uint32_t id);

  /// Runs the tasks posted so far and those they post; returns how many ran.
  std::size_t run_posted();
  /// The number of tasks waiting.
  [[nodiscard]] std::size_t posted_count() const;
  /// The fake web view with this label, or nullptr.
  [[nodiscard]] FakeWebView* webview(std::string_view label);
  [[nodiscard]] FakeWindow* window(std::string_view label);
  /// Forgets a window and its web view, as when they are destroyed.
  void remove_window(std::string_view label);

  /// When set, the next create_window() fails with this text.
  std::optional<std::string> fail_next_create;
  /// The displays, the first one primary; and the mouse cursor.
  std::vector<MonitorInfo> monitor_list;
  PhysicalPosition cursor{};
  int exit_status = 0;
  /// Each window's menu bar, the context menus shown (in order), how often a bar was set, and the predefined
  /// items' jobs done.
  std::map<std::string, ShownMenu, std::less<>> menu_bars;
  std::vector<Popup> popups;
  std::size_t menu_bar_sets = 0;
  /// Each submenu whose items were replaced in a shown bar, by id, in order.
  std::vector<std::uint32_t> replaced_children;
  std::vector<MenuAction> performed;

 private:
  struct Entry {
    std::unique_ptr<FakeWindow> window;
    std::unique_ptr<FakeWebView> webview;
  };
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::vector<Entry> entries_;
  FakeDesktop desktop_;
};

}  // namespace velix::platform::fake
