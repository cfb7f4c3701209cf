// A shell on the fake platform with the app's real grants and the greet command, plus call helpers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/page_scripts.hpp"
#include "bridge/shell.hpp"
#include "builtin/builtins.hpp"
#include "context/context.hpp"
#include "context/hosted_origin.hpp"
#include "greet.hpp"
#include "platform/fake/fake_platform.hpp"

namespace velix::testing {

using platform::fake::FakePlatform;
using platform::fake::FakeWebView;

/// Fills every buffer with a fixed byte pattern, so the invoke key is "HelloWorldHelloWorld".
inline std::expected<void, std::string> fixed_random(std::span<std::uint8_t> out) {
  const std::uint8_t pattern[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % 8];
  return {};
}

inline constexpr std::string_view test_key = "HelloWorldHelloWorld";

class ShellFixture : public ::testing::Test {
 protected:
  /// Builds the shell in `form` with `builder` and opens window `main` at `start_url`.
  void start(PlatformForm form, Builder builder, std::string start_url = std::string(nubo::hosted_origin) + "/") {
    form_ = form;
    context_ = std::make_unique<Context>(std::move(nubo::build_context().value()));
    if (prepare_context) prepare_context(*context_);
    ShellParts parts{*context_, ShellOptions{}, fixed_random,
                     [this](std::string_view line) { errors.emplace_back(line); }, [this] { return now; }};
    parts.options.form = form;
    parts.options.task_threads = 2;
    shell = std::move(Shell::create(std::move(builder), std::move(parts), platform).value());
    platform::WindowSpec window;
    window.label = "main";
    platform::WebViewSpec webview;
    webview.label = "main";
    webview.start_url = std::move(start_url);
    ASSERT_TRUE(shell->create_window(window, webview).has_value());
  }

  /// The app's own set-up: the built-in services and the greeting command.
  void start(PlatformForm form = PlatformForm::linux_form()) {
    Builder builder;
    builtin::register_builtins(builder);
    builder.set_command_handler(nubo::dispatch_greeting);
    start(form, std::move(builder));
  }

  FakeWebView& webview() { return *platform.webview("main"); }

  /// The local origin of the current form ("velix://localhost" or "http://velix.localhost").
  [[nodiscard]] std::string local_origin() const { return form_.app_base_url(); }

  /// A well-formed POST for `identifier` from `origin` with a JSON body.
  [[nodiscard]] platform::SchemeRequest post(std::string_view identifier, std::string body,
                                             std::string origin = {}) const {
    platform::SchemeRequest request;
    request.method = "POST";
    std::string encoded;
    for (const char c : identifier) {
      const auto u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '_' || c == '-' || c == '.') {
        encoded.push_back(c);
      } else {
        static constexpr char hex[] = "0123456789ABCDEF";
        encoded.push_back('%');
        encoded.push_back(hex[u >> 4]);
        encoded.push_back(hex[u & 15]);
      }
    }
    request.url = form_.scheme_address("ipc") + encoded;
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", origin.empty() ? local_origin() : origin},
                       {"Velix-Callback", "11"},
                       {"Velix-Error", "22"},
                       {"Velix-Invoke-Key", std::string(test_key)}};
    request.body.assign(body.begin(), body.end());
    return request;
  }

  /// Sends a scheme request and runs posted tasks; the answer, if one came.
  std::optional<platform::SchemeResponse> send(platform::SchemeRequest request) {
    std::optional<platform::SchemeResponse> answer;
    shell->on_ipc_request(webview(), std::move(request),
                          [&answer](platform::SchemeResponse response) { answer = std::move(response); });
    settle();
    return answer;
  }

  /// Runs posted tasks until no text the shell parses off the UI thread is left (a generous deadline).
  void settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    platform.run_posted();
    while (shell->parses_pending() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      platform.run_posted();
    }
  }

  /// Sends a page message and returns the scripts it made the web view evaluate.
  std::vector<std::string> message(std::string_view text) {
    const std::size_t before = webview().scripts.size();
    shell->on_page_message(webview(), text);
    settle();
    return {webview().scripts.begin() + static_cast<std::ptrdiff_t>(before), webview().scripts.end()};
  }

  /// A page message for `cmd` with `payload` (JSON text) and extra options members, as the message sender writes
  /// it: the key first, then the transport's envelope.
  static std::string message_text(std::string_view cmd, std::string_view payload, std::string_view options = "{}",
                                  std::string_view key = test_key) {
    return R"({"__VELIX_INVOKE_KEY__":)" + Json(std::string(key)).dump() + R"(,"cmd":)" +
           Json(std::string(cmd)).dump() + R"(,"callback":11,"error":22,"options":)" + std::string(options) +
           R"(,"payload":)" + std::string(payload) + "}";
  }

  static std::string header(const platform::SchemeResponse& response, std::string_view name) {
    for (const auto& h : response.headers) {
      if (h.name == name) return h.value;
    }
    return "<absent>";
  }

  static std::string body(const platform::SchemeResponse& response) {
    return {response.body.begin(), response.body.end()};
  }

  /// Runs on the built context before the shell starts (a test widens the grants, say).
  std::function<void(Context&)> prepare_context;
  FakePlatform platform;
  PlatformForm form_ = PlatformForm::linux_form();
  std::unique_ptr<Context> context_;
  std::vector<std::string> errors;
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<Shell> shell;
};

}  // namespace velix::testing
