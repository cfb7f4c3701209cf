// The shell on the fake platform, as the program registers it, for the command-reader fuzz targets: each input
// line is one call over the ipc scheme, its first byte choosing the command from the target's table and the rest
// of the line being the JSON body.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "bridge/shell.hpp"
#include "builtin/builtins.hpp"
#include "context/context.hpp"
#include "greet.hpp"
#include "platform/fake/fake_platform.hpp"
#include "services/services.hpp"

namespace velix::fuzz {

/// At most this many calls are taken from one input, so one input stays one short conversation.
inline constexpr std::size_t max_calls = 8;

/// Fills every buffer with a fixed pattern: the invoke key is then always "HelloWorldHelloWorld".
inline std::expected<void, std::string> fixed_random(std::span<std::uint8_t> out) {
  const std::uint8_t pattern[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % 8];
  return {};
}
inline constexpr std::string_view fixed_key = "HelloWorldHelloWorld";

/// The program's context, built once: it is immutable once built and costs more than a call.
inline const Context& shared_context() {
  static const Context context = std::move(nubo::build_context().value());
  return context;
}

/// One shell with window "main" showing the local page; a new one per input keeps inputs independent.
class ShellHarness {
 public:
  ShellHarness() {
    Builder builder;
    builtin::register_builtins(builder);
    builder.register_service(services::opener_service());
    builder.register_service(services::notification_service());
    builder.set_command_handler(nubo::dispatch_greeting);
    ShellParts parts{shared_context(), ShellOptions{}, fixed_random, [](std::string_view) {},
                     [] { return std::chrono::steady_clock::time_point{}; }};
    parts.options.form = form_;
    parts.options.task_threads = 1;
    auto created = Shell::create(std::move(builder), std::move(parts), platform_);
    if (!created) std::abort();
    shell_ = std::move(*created);
    platform::WindowSpec window;
    window.label = "main";
    platform::WebViewSpec webview;
    webview.label = "main";
    webview.start_url = form_.app_base_url() + "/";
    if (!shell_->create_window(window, webview)) std::abort();
  }

  ShellHarness(const ShellHarness&) = delete;
  ShellHarness& operator=(const ShellHarness&) = delete;
  ~ShellHarness() {
    // Answers still queued for the UI thread refer to the shell: run them before it goes.
    platform_.run_posted();
  }

  /// Calls `identifier` with `body` from the local page and returns the scheme answer. Traps when no answer
  /// comes: every call must be answered, now or from the task pool.
  platform::SchemeResponse call(std::string_view identifier, std::string_view body) {
    platform::SchemeRequest request;
    request.method = "POST";
    request.url = form_.scheme_address("ipc") + encode(identifier);
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", form_.app_base_url()},
                       {"Velix-Callback", "11"},
                       {"Velix-Error", "22"},
                       {"Velix-Invoke-Key", std::string(fixed_key)}};
    request.body.assign(body.begin(), body.end());
    std::optional<platform::SchemeResponse> answer;
    shell_->on_ipc_request(*platform_.webview("main"), std::move(request),
                           [&answer](platform::SchemeResponse response) { answer = std::move(response); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answer) {
      if (platform_.run_posted() == 0) {
        if (std::chrono::steady_clock::now() > give_up) __builtin_trap();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    return std::move(*answer);
  }

  /// True when the answer is a success.
  static bool ok(const platform::SchemeResponse& response) {
    for (const auto& header : response.headers) {
      if (header.name == "Velix-Response") return header.value == "ok";
    }
    return false;
  }

  platform::fake::FakePlatform& platform() { return platform_; }

 private:
  static std::string encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      if ((u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || c == '_' || c == '-' || c == '.') {
        out.push_back(c);
      } else {
        out.push_back('%');
        out.push_back(hex[u >> 4]);
        out.push_back(hex[u & 15]);
      }
    }
    return out;
  }

  PlatformForm form_ = PlatformForm::linux_form();
  platform::fake::FakePlatform platform_;
  std::unique_ptr<Shell> shell_;
};

/// Runs the calls of one input against a fresh shell: each line's first byte picks from `commands` (modulo its
/// size), the rest of the line is the body. `check` sees every call and its answer.
template <class Check>
void run_calls(std::span<const std::string_view> commands, const std::uint8_t* data, std::size_t size, Check check) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ShellHarness harness;
  std::size_t start = 0;
  for (std::size_t call = 0; call < max_calls && start < input.size(); ++call) {
    const auto end = input.find('\n', start);
    const std::string_view line = input.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? input.size() : end + 1;
    if (line.empty()) continue;
    const std::string_view command = commands[static_cast<unsigned char>(line.front()) % commands.size()];
    const std::string_view body = line.substr(1);
    const auto answer = harness.call(command, body);
    check(harness, command, body, answer);
  }
}

/// The same without a per-call check.
inline void run_calls(std::span<const std::string_view> commands, const std::uint8_t* data, std::size_t size) {
  run_calls(commands, data, size,
            [](ShellHarness&, std::string_view, std::string_view, const platform::SchemeResponse&) {});
}

}  // namespace velix::fuzz
