// A fake platform for unit tests: windows and web views that record what the core asks of them, and a UI-thread
// queue that runs posted tasks when the test says so.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

  [[nodiscard]] const WebViewSpec& spec() const { return spec_; }
  /// Pretends the page navigated to `url` (the host is not told; call Host::on_document_replaced for that).
  void set_url(std::string url) {
    url_ = std::move(url);
    ++document_id_;
  }

  std::vector<std::string> scripts;

 private:
  WebViewSpec spec_;
  FakeWindow* window_;
  std::string url_;
  std::uint64_t document_id_ = 1;
};

class FakeDesktop final : public DesktopServices {
 public:
  [[nodiscard]] std::optional<std::filesystem::path> user_data_dir() const override { return data_dir; }
  [[nodiscard]] std::string user_language() const override { return language; }
  std::optional<std::filesystem::path> data_dir = std::filesystem::path("/tmp/fake-data");
  std::string language = "en-GB";
};

/// The fake platform. post() is thread-safe; everything else belongs to the test's thread.
class FakePlatform final : public Platform {
 public:
  void post(std::function<void()> task) override;
  [[nodiscard]] std::expected<void, std::string> create_window(const WindowSpec& window, const WebViewSpec& webview,
                                                               Host& host) override;
  [[nodiscard]] WebView* find_webview(std::string_view label) override;
  [[nodiscard]] Window* find_window(std::string_view label) override;
  [[nodiscard]] DesktopServices& desktop() override { return desktop_; }
  /// Runs posted tasks until none is left, then returns `exit_status`.
  int run() override;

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
  int exit_status = 0;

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
