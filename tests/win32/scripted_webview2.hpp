// A scripted WebView2: the SDK's own interfaces (environment, controller, web view, settings, scheme requests and
// answers, deferrals, event arguments) implemented in memory, behaving as Microsoft's reference for them says the
// runtime behaves (WebView2.idl's comments, the .NET reference, and the runtime's open bug reports), not as any one
// host expects. It records every call the binding makes, in order, and lets a test act as the page, the user and
// the runtime's processes do. Linked in place of the loader in the scripted-engine tests.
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

/// Where a request comes from; the two filter calls cover different sets of these.
enum class RequestSource : std::uint8_t {
  main_frame,
  same_origin_frame,
  cross_origin_frame,
  dedicated_worker,
  shared_worker,
  service_worker,
};

/// One scheme request as the page's engine would send it.
struct EngineRequest {
  std::wstring method = L"GET";
  std::wstring uri;
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  std::string body;
  /// A body of this many bytes ('x'), made as it is read; used instead of `body` when set.
  std::optional<std::uint64_t> generated_body;
  /// The engine gives no stream for the body although the page sent one.
  bool content_lost = false;
  RequestSource source = RequestSource::main_frame;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
};

/// What the binding answered.
struct EngineAnswer {
  bool raised = false;     ///< a filter matched, so WebResourceRequested ran (else the request went to the network)
  bool answered = false;   ///< a response was set
  bool deferred = false;   ///< the binding took a deferral
  bool completed = false;  ///< …and completed it
  int status = 0;
  std::wstring reason;
  std::wstring headers;  ///< as given to CreateWebResourceResponse
  std::string body;
  std::uint64_t body_bytes_read = 0;  ///< how much of the request body the binding read
  /// The value of response header `name` (case-insensitive), or nullopt.
  [[nodiscard]] std::optional<std::wstring> header(std::wstring_view name) const;
};

/// A cross-origin POST as a browser sends it: the CORS preflight first, then the request if it passed.
struct CorsExchange {
  EngineAnswer preflight;
  std::optional<EngineAnswer> post;  ///< nullopt when the preflight refused it (the page's fetch fails)
  std::string refusal;               ///< why the preflight refused it
};

/// A key as the user presses it.
struct KeyPress {
  UINT key = 0;  ///< a virtual-key code
  bool control = false, shift = false, alt = false;
};

/// Who got a key press.
enum class KeyRoute : std::uint8_t {
  host_loop,            ///< the host's message loop (focus was not in the web view)
  accelerator_handled,  ///< AcceleratorKeyPressed, which marked it handled
  page,                 ///< the page and the engine's own defaults
};

/// What is dragged onto the web view.
enum class DragKind : std::uint8_t {
  files,    ///< files from the file manager
  text,     ///< text from another program
  in_page,  ///< an element of the page itself (HTML drag and drop)
};

/// The effects a drag got back, as the drag source sees them.
struct DragOutcome {
  bool target_found = false;
  DWORD enter_effect = DROPEFFECT_NONE;
  DWORD drop_effect = DROPEFFECT_NONE;
};

/// A document the web view created, and the start-up scripts that ran in it.
struct EngineDocument {
  std::wstring uri;
  std::vector<std::wstring> scripts;
  bool error_page = false;
};

/// The scripted engine. Set the knobs, hand `source()` to make_sdk_engine, then drive it from the UI thread.
class ScriptedWebView2 {
 public:
  ScriptedWebView2();
  ~ScriptedWebView2();
  ScriptedWebView2(const ScriptedWebView2&) = delete;
  ScriptedWebView2& operator=(const ScriptedWebView2&) = delete;

  // Knobs, read when the binding reaches them.
  int settings_version = 9;           ///< newest ICoreWebView2SettingsN offered (1 to 9)
  int webview_version = 22;           ///< newest ICoreWebView2_N offered: 1 (ICoreWebView2 only) or 22
  bool controller4 = true;            ///< ICoreWebView2Controller2 to 4 (AllowExternalDrop) offered
  HRESULT environment_result = S_OK;  ///< what the environment's completion carries
  std::string failing_setter;         ///< a settings setter ("put_IsZoomControlEnabled") that fails
  HRESULT failing_setter_result = E_ACCESSDENIED;
  HRESULT execute_script_result = S_OK;        ///< what every ExecuteScript completion carries
  bool lose_cross_origin_post_bodies = false;  ///< a cross-origin POST reaches the host with no Content stream

  /// The environment source the engine is made with; each call of its entry point makes a new environment.
  [[nodiscard]] platform::win32::EnvironmentSource source();

  // What the binding did.
  std::vector<std::string> calls;  ///< every call, in order, with its arguments
  std::wstring user_data_folder;
  std::wstring browser_arguments;
  std::wstring language;
  std::vector<std::wstring> document_scripts;  ///< every script added, in order
  std::vector<std::wstring> executed_scripts;
  int environments_created = 0;
  int controllers_created = 0;
  std::vector<EngineDocument> documents;  ///< each document the web view created, in order
  std::vector<std::string> focus_events;  ///< "GotFocus" and "LostFocus" as the engine raised them
  std::vector<std::string> engine_drops;  ///< what reached the engine's own drop target
  std::vector<UINT> page_keys;            ///< keys the page (and the engine's defaults) got

  // Acting as the page, the user and the runtime. Each returns once the binding's handlers have returned.
  /// A scheme request; waits (running the message loop) for a deferred answer.
  EngineAnswer request(const EngineRequest& request);
  /// `post` (a POST from the committed page to another origin) with its preflight.
  CorsExchange cross_origin_post(EngineRequest post);
  /// A page message from the document at `source`.
  void message(const std::wstring& source, const std::wstring& text);
  /// A navigation of the top-level document to `uri` that starts but has not committed: true when the binding
  /// cancelled it.
  bool start_navigation(const std::wstring& uri);
  /// A child frame's navigation to `uri` as it starts: true when the binding cancelled it.
  bool start_frame_navigation(const std::wstring& uri);
  /// A navigation to `uri` that commits: the source changes, then the content starts loading.
  void commit(const std::wstring& uri);
  /// window.open from the page: true when the binding marked it handled; `opened` when it gave a new web view.
  bool new_window(const std::wstring& uri, bool& opened);
  /// The user clicks into the page.
  void click();
  /// Whether the engine's window has the keyboard focus.
  [[nodiscard]] bool has_focus() const;
  /// The user presses (and releases) a key.
  KeyRoute press(const KeyPress& key);
  /// The user drags something onto the web view at `at` (client pixels of the engine's window) and drops it.
  DragOutcome drag(DragKind kind, POINT at);
  /// A process of the runtime fails.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  /// The engine's window inside the host's (nullptr before a controller exists or after its browser died).
  [[nodiscard]] HWND content_window() const;
  /// Runs the message loop until `done` or `patience` passed.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds patience = std::chrono::milliseconds(5000));
  /// Runs the message loop until nothing the engine posted is left.
  void settle();

  struct Parts;

 private:
  Parts* parts_;
};

/// A data object carrying `paths` in the standard file-drop format (CF_HDROP).
[[nodiscard]] IDataObject* make_file_drop(const std::vector<std::wstring>& paths);

}  // namespace velix::testing
