// The fake platform's queue and window bookkeeping.
#include "platform/fake/fake_platform.hpp"

#include <algorithm>

namespace velix::platform::fake {

void FakePlatform::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

std::expected<void, std::string> FakePlatform::create_window(const WindowSpec& window, const WebViewSpec& webview,
                                                             Host& host) {
  if (fail_next_create) {
    std::string text = std::move(*fail_next_create);
    fail_next_create.reset();
    return std::unexpected(std::move(text));
  }
  Entry entry;
  entry.window = std::make_unique<FakeWindow>(window);
  entry.webview = std::make_unique<FakeWebView>(webview, *entry.window);
  FakeWebView& created = *entry.webview;
  entries_.push_back(std::move(entry));
  host.on_webview_created(created);
  return {};
}

WebView* FakePlatform::find_webview(std::string_view label) { return webview(label); }
Window* FakePlatform::find_window(std::string_view label) { return window(label); }

FakeWebView* FakePlatform::webview(std::string_view label) {
  for (auto& entry : entries_) {
    if (entry.webview->label() == label) return entry.webview.get();
  }
  return nullptr;
}

FakeWindow* FakePlatform::window(std::string_view label) {
  for (auto& entry : entries_) {
    if (entry.window->label() == label) return entry.window.get();
  }
  return nullptr;
}

void FakePlatform::remove_window(std::string_view label) {
  std::erase_if(entries_, [label](const Entry& entry) { return entry.window->label() == label; });
}

int FakePlatform::run() {
  run_posted();
  return exit_status;
}

std::size_t FakePlatform::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t FakePlatform::posted_count() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace velix::platform::fake
