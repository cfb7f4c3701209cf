// Smoke test of the GTK edition under Xvfb: one real window and web view driven through the platform interface.
#include "platform/gtk/gtk_platform.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace velix::platform;
using velix::platform::gtk::GtkPlatform;

// The page reports what it saw through window.ipc: script order, the ipc answer, what window.open gave.
constexpr const char* page = R"(<!doctype html><html><head><title>smoke</title>
<script>window.__pageSawOrder = (window.__order || []).slice();</script></head><body><script>
(async () => {
  const report = {order: window.__pageSawOrder, ipcFrozen: Object.isFrozen(window.ipc)};
  try {
    const r = await fetch('ipc://localhost/x', {method: 'POST',
      headers: {'Content-Type': 'application/json', 'Velix-Test': 'yes'}, body: '{"a":1}'});
    report.status = r.status;
    report.response = r.headers.get('Velix-Response');
    report.body = await r.text();
  } catch (e) { report.fetchError = String(e); }
  try { await fetch('ipc://localhost/drop', {method: 'POST', body: 'x'}); report.dropped = 'answered'; }
  catch (e) { report.dropped = 'failed'; }
  report.opened = window.open('velix://localhost/popup.html') === null ? 'null' : 'window';
  window.ipc.postMessage(JSON.stringify(report));
})();
</script></body></html>)";

struct SmokeHost final : Host {
  Platform* platform = nullptr;
  int webviews_created = 0;
  int documents = 0;
  std::vector<std::string> app_paths;
  std::optional<SchemeRequest> ipc;
  std::vector<std::string> messages;
  int close_requests = 0;
  bool destroyed = false;
  std::vector<std::string> window_events;

  void on_webview_created(WebView&) override { ++webviews_created; }
  void on_ipc_request(WebView&, SchemeRequest request, SchemeResponder respond) override {
    // A responder dropped unanswered must fail the page's request, not leave it hanging.
    if (request.url == "ipc://localhost/drop") return;
    ipc = std::move(request);
    // Answered later, from another thread through post, as a slow command does.
    std::thread([this, respond = std::move(respond)] {
      SchemeResponse response;
      response.status = 200;
      response.headers = {{"Content-Type", "application/json"},
                          {"Access-Control-Allow-Origin", "*"},
                          {"Access-Control-Expose-Headers", "Velix-Response"},
                          {"Velix-Response", "ok"}};
      const std::string body = R"({"answer":42})";
      response.body.assign(body.begin(), body.end());
      platform->post([respond, response = std::move(response)]() mutable { respond(std::move(response)); });
    }).detach();
  }
  SchemeResponse on_app_request(WebView&, const SchemeRequest& request) override {
    app_paths.push_back(request.url);
    SchemeResponse response;
    response.headers = {{"Content-Type", "text/html"}};
    const std::string body = page;
    response.body.assign(body.begin(), body.end());
    return response;
  }
  void on_page_message(WebView& webview, std::string_view message) override {
    messages.emplace_back(message);
    if (messages.size() == 1) webview.evaluate_script("window.ipc.postMessage('evaluated')");
    if (messages.size() == 2) {
      // Let a late popup request (if any) arrive before the window goes.
      platform->post([this] {
        Window* window = platform->find_window("main");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(velix::platform::gtk::request_close(*window));
      });
    }
  }
  void on_document_replaced(WebView&) override { ++documents; }
  bool on_close_requested(Window& window) override {
    // The first request is vetoed, the second lets the window close.
    if (++close_requests == 1) {
      platform->post([this, &window] { velix::platform::gtk::request_close(window); });
      return false;
    }
    return true;
  }
  void on_window_event(Window&, const WindowEvent& event) override {
    if (std::holds_alternative<window_event::Destroyed>(event)) destroyed = true;
    if (std::holds_alternative<window_event::Resized>(event)) window_events.emplace_back("resized");
  }
};

std::filesystem::path fresh_dir(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("velix-gtk-test-") + name + "-" +
                                                       std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  return dir;
}

TEST(GtkPlatform, WindowWebViewSchemesMessagesAndClose) {
  velix::platform::gtk::GtkPlatformOptions options;
  options.application_name = "NUBO";
  auto made = GtkPlatform::create(options);
  ASSERT_TRUE(made.has_value()) << made.error();
  GtkPlatform& platform = **made;
  SmokeHost host;
  host.platform = &platform;

  const auto profile = fresh_dir("profile") / "nested" / "in.nubo.desktop";
  WindowSpec window;
  window.label = "main";
  window.title = "Smoke NUBO";
  window.inner_size = {640, 480};
  window.min_inner_size = LogicalSize{320, 240};
  WebViewSpec webview;
  webview.label = "main";
  webview.start_url = "velix://localhost/index.html";
  webview.document_start_scripts = {"window.__order = ['first'];", "window.__order.push('second');"};
  webview.data_directory = profile;
  ASSERT_TRUE(platform.create_window(window, webview, host).has_value());
  EXPECT_EQ(host.webviews_created, 1);
  // The profile folder exists, parents included, before the view loads anything.
  EXPECT_TRUE(std::filesystem::is_directory(profile));

  Window* made_window = platform.find_window("main");
  ASSERT_NE(made_window, nullptr);
  EXPECT_EQ(made_window->title(), "Smoke NUBO");
  ASSERT_NE(platform.find_webview("main"), nullptr);
  EXPECT_EQ(&platform.find_webview("main")->window(), made_window);
  EXPECT_EQ(platform.find_window("other"), nullptr);
  const double scale = made_window->scale_factor();
  EXPECT_EQ(made_window->inner_size().width, static_cast<std::uint32_t>(640 * scale));
  EXPECT_EQ(made_window->inner_size().height, static_cast<std::uint32_t>(480 * scale));
  EXPECT_TRUE(made_window->is_resizable());
  EXPECT_TRUE(made_window->is_decorated());

  // A watchdog: a hung page must fail the test, not hang it.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) platform.post([&] {
      ADD_FAILURE() << "timed out; messages so far: " << host.messages.size();
      if (Window* w = platform.find_window("main")) w->destroy();
    });
  });
  const int status = platform.run();
  finished = true;
  watchdog.join();

  EXPECT_EQ(status, 0);
  EXPECT_TRUE(host.destroyed);
  EXPECT_EQ(host.close_requests, 2);
  EXPECT_EQ(platform.find_window("main"), nullptr);
  EXPECT_GE(host.documents, 1);
  EXPECT_EQ(host.app_paths, std::vector<std::string>{"velix://localhost/index.html"});

  ASSERT_TRUE(host.ipc.has_value());
  EXPECT_EQ(host.ipc->method, "POST");
  EXPECT_EQ(host.ipc->url, "ipc://localhost/x");
  EXPECT_EQ(std::string(host.ipc->body.begin(), host.ipc->body.end()), R"({"a":1})");
  auto header = [&](std::string_view name) -> std::string {
    for (const auto& h : host.ipc->headers)
      if (strcasecmp(h.name.c_str(), std::string(name).c_str()) == 0) return h.value;
    return "<absent>";
  };
  EXPECT_EQ(header("Velix-Test"), "yes");
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("Origin"), "velix://localhost");

  ASSERT_EQ(host.messages.size(), 2u);
  const auto report = nlohmann::json::parse(host.messages[0], nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << host.messages[0];
  EXPECT_EQ(report.value("order", nlohmann::json()), nlohmann::json({"first", "second"}));
  EXPECT_EQ(report.value("ipcFrozen", false), true);
  EXPECT_EQ(report.value("status", 0), 200) << host.messages[0];
  EXPECT_EQ(report.value("response", ""), "ok");
  EXPECT_EQ(report.value("body", ""), R"({"answer":42})");
  EXPECT_EQ(report.value("opened", ""), "null");
  EXPECT_EQ(report.value("dropped", ""), "failed");
  EXPECT_EQ(host.messages[1], "evaluated");

  // Tasks posted after the loop ended are dropped, not run.
  bool ran = false;
  platform.post([&] { ran = true; });
  EXPECT_FALSE(ran);
  std::filesystem::remove_all(profile.parent_path().parent_path());
}

TEST(GtkPlatform, DataFolderThatCannotBeCreatedFailsWindowCreation) {
  auto made = GtkPlatform::create(velix::platform::gtk::GtkPlatformOptions{});
  ASSERT_TRUE(made.has_value()) << made.error();
  SmokeHost host;
  const auto dir = fresh_dir("blocked");
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "file") << "not a folder";
  WebViewSpec webview;
  webview.label = "main";
  webview.start_url = "velix://localhost/";
  webview.data_directory = dir / "file" / "profile";
  WindowSpec window;
  window.label = "main";
  window.inner_size = {100, 100};
  auto result = (*made)->create_window(window, webview, host);
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("failed to create the web view data folder"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("(os error 20)"), std::string::npos) << result.error();
  EXPECT_EQ((*made)->find_window("main"), nullptr);
  EXPECT_EQ(host.webviews_created, 0);
  EXPECT_EQ((*made)->run(), 0);  // nothing to run: returns at once
  std::filesystem::remove_all(dir);
}

}  // namespace
