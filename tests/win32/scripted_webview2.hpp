// A scripted WebView2: the SDK's own interfaces (environment, controller, web view, settings, scheme requests and
// answers, deferrals, event arguments) implemented in memory. It records every call the binding makes, in order,
// and lets a test fire the engine's events. Linked in place of the loader in the scripted-engine test.
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
#include <WebView2.h>
// clang-format on

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/webview2_engine.hpp"

namespace velix::testing {

/// One scheme request as the page's engine would send it.
struct EngineRequest {
  std::wstring method = L"GET";
  std::wstring uri;
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  std::string body;
  /// A body of this many bytes ('x'), made as it is read; used instead of `body` when set.
  std::optional<std::uint64_t> generated_body;
};

/// What the binding answered.
struct EngineAnswer {
  bool answered = false;   ///< a response was set
  bool deferred = false;   ///< the binding took a deferral
  bool completed = false;  ///< …and completed it
  int status = 0;
  std::wstring reason;
  std::wstring headers;  ///< as given to CreateWebResourceResponse
  std::string body;
  std::uint64_t body_bytes_read = 0;  ///< how much of the request body the binding read
};

/// The scripted engine. Set the knobs, hand `source()` to make_sdk_engine, then drive it.
class ScriptedWebView2 {
 public:
  /// Runs a completion after its caller returned (the platform's post), as the real engine does.
  explicit ScriptedWebView2(std::function<void(std::function<void()>)> later);
  ~ScriptedWebView2();
  ScriptedWebView2(const ScriptedWebView2&) = delete;
  ScriptedWebView2& operator=(const ScriptedWebView2&) = delete;

  // Knobs, read when the binding reaches them.
  int settings_version = 9;           ///< newest ICoreWebView2SettingsN offered (1 to 9)
  HRESULT environment_result = S_OK;  ///< what the environment's completion carries
  std::string failing_setter;         ///< a settings setter ("put_IsZoomControlEnabled") that fails
  HRESULT failing_setter_result = E_ACCESSDENIED;

  /// The environment source the engine is made with.
  [[nodiscard]] platform::win32::EnvironmentSource source();

  // What the binding did.
  std::vector<std::string> calls;  ///< every call, in order, with its arguments
  std::wstring user_data_folder;
  std::wstring browser_arguments;
  std::wstring language;
  std::vector<std::wstring> document_scripts;
  std::vector<std::wstring> executed_scripts;

  // Firing the engine's events. Each returns once the binding's handler has returned.
  /// A scheme request through WebResourceRequested; waits (running the message loop) for a deferred answer.
  EngineAnswer request(const EngineRequest& request);
  /// A page message from the document at `source`.
  void message(const std::wstring& source, const std::wstring& text);
  /// A navigation to `uri` that starts but has not committed.
  void start_navigation(const std::wstring& uri);
  /// A navigation to `uri` that commits: the source changes, then the content starts loading.
  void commit(const std::wstring& uri);
  /// window.open from the page: true when the binding marked it handled; `opened` when it gave a new web view.
  bool new_window(const std::wstring& uri, bool& opened);
  /// Runs the message loop until `done` or `patience` passed.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds patience = std::chrono::milliseconds(5000));

  struct Parts;

 private:
  Parts* parts_;
};

/// A data object carrying `paths` in the standard file-drop format (CF_HDROP).
[[nodiscard]] IDataObject* make_file_drop(const std::vector<std::wstring>& paths);

}  // namespace velix::testing
