// The shell the program runs, on the Win32 platform, with the scripted WebView2 in place of the loader: the fixture
// of the tests that drive the real binding against the scripted engine.
#pragma once

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
// clang-format on

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/shell.hpp"
#include "context/context.hpp"
#include "platform/win32/desktop.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/webview2_engine.hpp"
#include "platform/win32/win32_platform.hpp"
#include "scripted_webview2.hpp"
#include "startup.hpp"

namespace velix::testing {

namespace win32 = platform::win32;

inline constexpr char greeting[] = "Hello, Ada! You've been greeted from Vesk!";
inline constexpr wchar_t local_page[] = L"http://velix.localhost/";
inline constexpr wchar_t other_origin[] = L"https://elsewhere.example/";
inline constexpr std::uint64_t body_limit = std::uint64_t{64} * 1024 * 1024;

using win32::wide;
inline std::string narrow(std::wstring_view text) { return win32::utf8(text); }

inline bool contains(const std::vector<std::wstring>& scripts, std::string_view text) {
  const std::wstring needle = wide(text);
  for (const auto& script : scripts) {
    if (script.find(needle) != std::wstring::npos) return true;
  }
  return false;
}

class ScriptedEngineTest : public ::testing::Test {
 protected:
  // The shell the program runs, on the Win32 platform, with the scripted engine in place of the loader.
  std::expected<void, std::string> start() {
    if (auto made = make_platform(); !made) return made;
    auto made = Shell::create(builder(), ShellParts{context, options, {}, error_sink(), {}}, *platform);
    if (!made) return std::unexpected(made.error());
    shell = std::move(*made);
    return shell->create_window(window_spec(*config, context), webview_spec(*config, options));
  }

  // start(), keeping the failure's text for the assertion that reports it.
  bool started() {
    auto made = start();
    start_error = made ? std::string() : made.error();
    return made.has_value();
  }

  // The program's own run, as main() reaches it: its error is what the fatal line reports before exit 101.
  std::expected<int, std::string> run_program() {
    if (auto made = make_platform(); !made) return std::unexpected(made.error());
    return velix::run(builder(), context, *platform, options);
  }

  std::expected<void, std::string> make_platform() {
    auto made = win32::Win32Platform::create(win32::make_sdk_engine(engine.source()), win32::make_desktop());
    if (!made) return std::unexpected(made.error());
    platform = std::move(*made);
    options = nubo::shell_options(context, platform->desktop(), PlatformForm::windows_form());
    return {};
  }

  // The edition's hooks. ShellExecuteExW is recorded (the opener calls it on its task thread) and succeeds without
  // running, so no test starts another program.
  Builder builder() {
    nubo::EditionHooks hooks;
    hooks.builtins.known_folder = win32::known_folder;
    platform::WindowsOpenerCalls calls = win32::opener_calls();
    calls.shell.shell_execute = [this](const platform::ShellExecuteRecord& record) -> std::expected<void, OsError> {
      const std::lock_guard lock(shell_executes_mutex);
      shell_executes.push_back(record);
      return {};
    };
    hooks.opener.windows = std::move(calls);
    return nubo::make_builder(std::move(hooks));
  }

  std::function<void(std::string_view)> error_sink() {
    return [this](std::string_view line) { errors.emplace_back(line); };
  }

  [[nodiscard]] win32::Win32Window* main_window() const {
    return dynamic_cast<win32::Win32Window*>(platform->find_window("main"));
  }

  [[nodiscard]] std::string start_url() const { return webview_spec(*config, options).start_url; }

  // The files the opener handed to ShellExecuteExW so far, as UTF-8.
  std::vector<std::string> opened_files() {
    const std::lock_guard lock(shell_executes_mutex);
    std::vector<std::string> out;
    for (const auto& record : shell_executes)
      out.push_back(narrow(std::wstring(record.file.begin(), record.file.end())));
    return out;
  }

  // A call as the message sender sends it on the message channel: the key first, then the transport's envelope.
  [[nodiscard]] std::wstring call(std::string_view cmd, const Json& payload, std::uint32_t callback = 1) const {
    const Json message = {{"__VELIX_INVOKE_KEY__", shell->invoke_key()},
                          {"cmd", cmd},
                          {"callback", callback},
                          {"error", callback + 1},
                          {"payload", payload},
                          {"options", nullptr}};
    return wide(message.dump());
  }

  // A POST to the ipc scheme as the transport script sends it.
  [[nodiscard]] EngineRequest ipc_post(std::wstring_view origin, std::string key, std::string body) const {
    EngineRequest request;
    request.method = L"POST";
    request.uri = L"http://ipc.localhost/greet";
    request.headers = {{L"Origin", std::wstring(origin)},
                       {L"Content-Type", L"application/json"},
                       {L"Velix-Callback", L"7"},
                       {L"Velix-Error", L"8"},
                       {L"Velix-Invoke-Key", wide(key)}};
    request.body = std::move(body);
    return request;
  }

  velix::Context context = nubo::build_context_or_die();
  const WindowConfig* config = context.find_window(nubo::main_window_label);
  ScriptedWebView2 engine;
  std::unique_ptr<win32::Win32Platform> platform;
  ShellOptions options{};
  std::unique_ptr<Shell> shell;
  std::vector<std::string> errors;
  std::string start_error;
  std::mutex shell_executes_mutex;
  std::vector<platform::ShellExecuteRecord> shell_executes;
};

}  // namespace velix::testing
