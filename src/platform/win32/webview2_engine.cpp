// The WebView2 engine: creation in the documented order, the settings table, the handlers, the page scripts, the
// velix and ipc schemes through WebResourceRequested, the page message channel and the host's drop target.
#include "platform/win32/webview2_engine.hpp"

// After windows.h: these need its types.
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/win32/text.hpp"
#include "platform/win32/webview2_rules.hpp"
#include "support/os_error.hpp"
#include "webview/engine_settings.hpp"

namespace velix::platform::win32 {

namespace {

constexpr wchar_t host_window_class[] = L"Velix WebView Host";
// Posted to the host window with a pending answer whose responder was dropped on another thread.
constexpr UINT dropped_answer_message = WM_APP + 1;
// What one Read of a request body asks for.
constexpr ULONG body_slice = 64 * 1024;

/// An owning COM pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  /// Shares `raw` (AddRef).
  static Ref share(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return Ref(raw);
  }
  [[nodiscard]] T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  /// For out parameters: releases what was held.
  T** put() {
    *this = Ref();
    return &p_;
  }
  /// `iid` of what is held, or empty.
  template <class U>
  [[nodiscard]] Ref<U> query(REFIID iid) const {
    Ref<U> out;
    if (p_ != nullptr && FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(out.put())))) return {};
    return out;
  }

 private:
  T* p_ = nullptr;
};

/// A string the engine allocated with CoTaskMemAlloc, as UTF-8; the memory is freed.
std::string take_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = utf8(text);
  CoTaskMemFree(text);
  return out;
}

/// A copy for the engine, allocated as it frees it.
LPWSTR engine_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (out != nullptr) std::copy_n(text.c_str(), text.size() + 1, out);
  return out;
}

/// The system's text of an HRESULT and its code, as in "Access is denied. (HRESULT 0x80070005)".
std::string hresult_text(HRESULT result) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  char code[32];
  std::snprintf(code, sizeof(code), "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? std::string(code) : utf8(text) + " (" + code + ")";
}

/// A COM callback: one interface whose Invoke runs `body`.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  Handler(REFIID iid, std::function<HRESULT(Args...)> body) : iid_(iid), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, iid_) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  ~Handler() = default;
  IID iid_;
  std::function<HRESULT(Args...)> body_;
  std::atomic<ULONG> refs_{1};
};

template <class Interface, class... Args, class Body>
Ref<Interface> handler(REFIID iid, Body body) {
  return Ref<Interface>(new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(body))));
}

/// The environment options: browser arguments, language and the target version; no browser folder.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring language)
      : arguments_(std::move(arguments)), language_(std::move(language)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return set(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return set(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(target_, value); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return set(target_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  ~EnvironmentOptions() = default;
  static HRESULT give(const std::wstring& text, LPWSTR* value) {
    if (value == nullptr) return E_POINTER;
    *value = engine_copy(text);
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT set(std::wstring& text, LPCWSTR value) {
    text = value != nullptr ? value : L"";
    return S_OK;
  }
  std::wstring arguments_, language_, target_ = target_browser_version;
  BOOL single_sign_on_ = FALSE;
  std::atomic<ULONG> refs_{1};
};

/// The user's default user-interface language as a locale name ("en-GB", or a neutral "de").
std::wstring ui_language() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return name;
}

/// Runs the thread's message loop until `done`; a failing loop or a quit message ends the wait with an error
/// (the quit is posted again for the loop that runs later).
std::expected<void, std::string> wait_for(const bool& done, std::string_view what) {
  MSG message{};
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) {
      return std::unexpected("the message loop failed while waiting for " + std::string(what) + ": " +
                             windows_error_text(GetLastError()));
    }
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return std::unexpected("the program was asked to quit while waiting for " + std::string(what));
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return {};
}

/// One row of the settings table: which interface carries it, and the setter to call through it.
struct SettingRow {
  const char* name;
  const IID* iid;
  std::function<HRESULT(IUnknown*)> apply;
};

template <class Interface>
std::function<HRESULT(IUnknown*)> setter(HRESULT (STDMETHODCALLTYPE Interface::*put)(BOOL), bool value) {
  return [put, value](IUnknown* settings) { return (static_cast<Interface*>(settings)->*put)(value ? TRUE : FALSE); };
}

/// The settings in the order they are applied. The user agent and the browser's accelerator keys stay at the
/// engine's defaults, so they have no row.
std::vector<SettingRow> settings_table(const WebViewSpec& spec) {
  using S1 = ICoreWebView2Settings;
  return {
      {"status bar", &IID_ICoreWebView2Settings, setter<S1>(&S1::put_IsStatusBarEnabled, false)},
      {"default context menus", &IID_ICoreWebView2Settings, setter<S1>(&S1::put_AreDefaultContextMenusEnabled, true)},
      {"zoom control", &IID_ICoreWebView2Settings, setter<S1>(&S1::put_IsZoomControlEnabled, spec.zoom_hotkeys)},
      {"developer tools", &IID_ICoreWebView2Settings, setter<S1>(&S1::put_AreDevToolsEnabled, spec.devtools)},
      {"script", &IID_ICoreWebView2Settings, setter<S1>(&S1::put_IsScriptEnabled, true)},
      {"general autofill", &IID_ICoreWebView2Settings4,
       setter<ICoreWebView2Settings4>(&ICoreWebView2Settings4::put_IsGeneralAutofillEnabled, spec.autofill)},
      // Pinch zoom follows the zoom control.
      {"pinch zoom", &IID_ICoreWebView2Settings5,
       setter<ICoreWebView2Settings5>(&ICoreWebView2Settings5::put_IsPinchZoomEnabled, spec.zoom_hotkeys)},
      {"swipe navigation", &IID_ICoreWebView2Settings6,
       setter<ICoreWebView2Settings6>(&ICoreWebView2Settings6::put_IsSwipeNavigationEnabled, false)},
      {"non-client region support", &IID_ICoreWebView2Settings9,
       setter<ICoreWebView2Settings9>(&ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled, true)},
  };
}

std::expected<void, std::string> apply_settings(ICoreWebView2* webview, const WebViewSpec& spec) {
  Ref<ICoreWebView2Settings> settings;
  if (const HRESULT got = webview->get_Settings(settings.put()); FAILED(got) || !settings) {
    return std::unexpected("the web view's settings could not be read: " + hresult_text(got));
  }
  for (const SettingRow& row : settings_table(spec)) {
    // A runtime older than the interface lacks the setting: skipped, as it would be without us.
    Ref<IUnknown> carrier = settings.query<IUnknown>(*row.iid);
    if (!carrier) continue;
    if (const HRESULT set = row.apply(carrier.get()); FAILED(set)) {
      return std::unexpected("the web view setting \"" + std::string(row.name) +
                             "\" could not be applied: " + hresult_text(set));
    }
  }
  return {};
}

/// Method, headers (in the engine's order) and the handlers' form of the address of an engine request.
SchemeRequest read_request_head(ICoreWebView2WebResourceRequest* request, std::string url) {
  SchemeRequest out;
  out.url = std::move(url);
  LPWSTR method = nullptr;
  out.method = SUCCEEDED(request->get_Method(&method)) ? take_text(method) : "GET";
  Ref<ICoreWebView2HttpRequestHeaders> headers;
  Ref<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (FAILED(request->get_Headers(headers.put())) || !headers || FAILED(headers->GetIterator(iterator.put())) ||
      !iterator) {
    return out;
  }
  BOOL has = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value)))
      out.headers.push_back({take_text(name), take_text(value)});
    BOOL more = FALSE;
    if (FAILED(iterator->MoveNext(&more)) || !more) break;
  }
  return out;
}

/// Reads the request's body into `request`, never more than `limit` bytes: one byte past it marks the body too
/// large and drops what was read.
void read_request_body(ICoreWebView2WebResourceRequest* engine_request, std::size_t limit, SchemeRequest& request) {
  Ref<IStream> stream;
  if (FAILED(engine_request->get_Content(stream.put())) || !stream) return;
  auto& body = request.body;
  while (true) {
    const std::size_t filled = body.size();
    const ULONG want = static_cast<ULONG>(std::min<std::size_t>(body_slice, limit - filled + 1));
    body.resize(filled + want);
    ULONG got = 0;
    const HRESULT read = stream->Read(body.data() + filled, want, &got);
    body.resize(filled + got);
    if (FAILED(read)) {
      std::vector<std::uint8_t>().swap(body);
      request.body_error = hresult_text(read);
      return;
    }
    if (body.size() > limit) {
      std::vector<std::uint8_t>().swap(body);
      request.body_too_large = true;
      return;
    }
    if (got == 0 || read == S_FALSE) return;
  }
}

/// Our answer as the engine's response object, set on the request's event.
HRESULT put_answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                   const SchemeResponse& response) {
  const auto size = static_cast<UINT>(response.body.size());
  Ref<IStream> content(SHCreateMemStream(response.body.empty() ? nullptr : response.body.data(), size));
  if (!content) return E_OUTOFMEMORY;
  const int status = response.status >= 100 && response.status <= 599 ? response.status : 500;
  const std::wstring reason = wide(reason_phrase(status));
  const std::wstring headers = wide(response_header_text(response.headers));
  Ref<ICoreWebView2WebResourceResponse> answer;
  const HRESULT made =
      environment->CreateWebResourceResponse(content.get(), status, reason.c_str(), headers.c_str(), answer.put());
  if (FAILED(made)) return made;
  return args->put_Response(answer.get());
}

/// One ipc request waiting for the core's answer, held open by a deferral. Touched on the UI thread only.
struct PendingAnswer {
  Ref<ICoreWebView2Environment> environment;
  Ref<ICoreWebView2WebResourceRequestedEventArgs> args;
  Ref<ICoreWebView2Deferral> deferral;
  std::atomic<bool> answered{false};

  void answer(const SchemeResponse& response) {
    if (answered.exchange(true)) return;
    put_answer(environment.get(), args.get(), response);
    deferral->Complete();
  }
};

/// What an unanswered request gets: never left to go out to the network under its http address.
SchemeResponse dropped_answer() {
  SchemeResponse response;
  response.status = 500;
  response.headers.push_back({"content-type", "text/plain"});
  constexpr std::string_view text = "the request was dropped without an answer";
  response.body.assign(text.begin(), text.end());
  return response;
}

/// Answers its request as dropped when every copy of the responder is gone without answering; the engine's
/// objects are only touched on the UI thread, so a last copy dying elsewhere posts the work there.
class AnswerGuard {
 public:
  AnswerGuard(std::shared_ptr<PendingAnswer> pending, HWND host, DWORD ui_thread)
      : pending_(std::move(pending)), host_(host), ui_thread_(ui_thread) {}
  AnswerGuard(const AnswerGuard&) = delete;
  AnswerGuard& operator=(const AnswerGuard&) = delete;
  ~AnswerGuard() {
    if (pending_->answered) return;
    if (GetCurrentThreadId() == ui_thread_) {
      pending_->answer(dropped_answer());
      return;
    }
    auto* carried = new std::shared_ptr<PendingAnswer>(std::move(pending_));
    if (!PostMessageW(host_, dropped_answer_message, 0, reinterpret_cast<LPARAM>(carried))) delete carried;
  }
  void answer(const SchemeResponse& response) { pending_->answer(response); }

 private:
  std::shared_ptr<PendingAnswer> pending_;
  HWND host_;
  DWORD ui_thread_;
};

LRESULT CALLBACK host_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == dropped_answer_message) {
    std::unique_ptr<std::shared_ptr<PendingAnswer>> carried(reinterpret_cast<std::shared_ptr<PendingAnswer>*>(lparam));
    (*carried)->answer(dropped_answer());
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

/// The paths of a file drop, in the order the system lists them; empty when the data carries no files.
std::vector<std::string> dropped_paths(IDataObject* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length, L'\0');
      DragQueryFileW(drop, i, path.data(), length + 1);
      paths.push_back(utf8(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  ReleaseStgMedium(&medium);
  return paths;
}

class WebView2View;

/// The host's own drop target: files dragged onto the view become the four drag events of its window.
class DropTarget final : public IDropTarget {
 public:
  explicit DropTarget(WebView2View& view) : view_(&view) {}
  void detach() { view_ = nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IDropTarget) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IDropTarget*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override;

 private:
  ~DropTarget() = default;
  WebView2View* view_;
  bool carrying_files_ = false;
  std::atomic<ULONG> refs_{1};
};

class WebView2View final : public Win32WebView {
 public:
  static std::expected<std::unique_ptr<WebView2View>, std::string> create(Win32Window& window, const WebViewSpec& spec,
                                                                          Core& core,
                                                                          const CreateEnvironment& create_environment);
  ~WebView2View() override;
  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] Window& window() override { return window_; }
  [[nodiscard]] std::string url() const override { return url_; }
  [[nodiscard]] std::uint64_t document_id() const override { return document_id_; }
  void evaluate_script(std::string script) override;
  [[nodiscard]] PhysicalPosition position() const override { return {}; }
  [[nodiscard]] PhysicalSize size() const override;
  void fit() override;
  void edit(MenuAction action) override;

  [[nodiscard]] IDropTarget* drop_target() const { return drop_target_.get(); }
  /// A drag event of this view, as its window's.
  void emit(const WindowEvent& event) { core_.on_window_event(window_, event); }
  /// A screen point in physical pixels from the view's top-left corner.
  [[nodiscard]] PhysicalPosition client_point(POINTL point) const;

 private:
  WebView2View(Win32Window& window, const WebViewSpec& spec, Core& core);
  std::expected<void, std::string> make_host_window();
  std::expected<void, std::string> create_environment(const CreateEnvironment& create_environment,
                                                      const WebViewSpec& spec);
  std::expected<void, std::string> create_controller();
  std::expected<void, std::string> add_handlers();
  std::expected<void, std::string> add_scripts(const WebViewSpec& spec);
  void take_file_drops();

  HRESULT on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void commit_document();
  [[nodiscard]] std::string engine_source() const;

  Win32Window& window_;
  Core& core_;
  std::string label_;
  std::vector<std::string> schemes_;
  std::size_t max_ipc_body_ = 0;
  bool file_drops_ = true;
  HWND host_window_ = nullptr;
  bool ole_initialised_ = false;
  Ref<ICoreWebView2Environment> environment_;
  Ref<ICoreWebView2Controller> controller_;
  Ref<ICoreWebView2> webview_;
  Ref<DropTarget> drop_target_;
  std::vector<HWND> drop_windows_;
  std::string url_;
  std::uint64_t document_id_ = 0;
};

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
  std::vector<std::string> paths = dropped_paths(data);
  carrying_files_ = view_ != nullptr && !paths.empty();
  if (effect != nullptr) *effect = carrying_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (carrying_files_) view_->emit(window_event::DragEnter{std::move(paths), view_->client_point(point)});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD, POINTL point, DWORD* effect) {
  if (effect != nullptr) *effect = carrying_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (carrying_files_ && view_ != nullptr) view_->emit(window_event::DragOver{view_->client_point(point)});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() {
  if (carrying_files_ && view_ != nullptr) view_->emit(window_event::DragLeave{});
  carrying_files_ = false;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) {
  const bool ours = carrying_files_ && view_ != nullptr;
  carrying_files_ = false;
  if (effect != nullptr) *effect = ours ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (ours) view_->emit(window_event::DragDrop{dropped_paths(data), view_->client_point(point)});
  return S_OK;
}

WebView2View::WebView2View(Win32Window& window, const WebViewSpec& spec, Core& core)
    : window_(window),
      core_(core),
      label_(spec.label),
      schemes_(spec.schemes),
      max_ipc_body_(spec.max_ipc_body),
      file_drops_(spec.file_drop_events) {}

std::expected<std::unique_ptr<WebView2View>, std::string> WebView2View::create(
    Win32Window& window, const WebViewSpec& spec, Core& core, const CreateEnvironment& create_environment) {
  std::unique_ptr<WebView2View> view(new WebView2View(window, spec, core));
  if (auto made = view->make_host_window(); !made) return std::unexpected(made.error());
  if (auto made = view->create_environment(create_environment, spec); !made) return std::unexpected(made.error());
  if (auto made = view->create_controller(); !made) return std::unexpected(made.error());
  if (auto applied = apply_settings(view->webview_.get(), spec); !applied) return std::unexpected(applied.error());
  if (auto added = view->add_handlers(); !added) return std::unexpected(added.error());
  if (auto added = view->add_scripts(spec); !added) return std::unexpected(added.error());
  if (view->file_drops_) view->take_file_drops();
  if (const HRESULT navigated = view->webview_->Navigate(wide(spec.start_url).c_str()); FAILED(navigated)) {
    return std::unexpected("the web view could not navigate to " + spec.start_url + ": " + hresult_text(navigated));
  }
  return view;
}

std::expected<void, std::string> WebView2View::make_host_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW host_class{};
  host_class.cbSize = sizeof(host_class);
  host_class.lpfnWndProc = host_window_proc;
  host_class.hInstance = instance;
  host_class.lpszClassName = host_window_class;
  if (!RegisterClassExW(&host_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the web view's window class: " + windows_error_text(GetLastError()));
  }
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  host_window_ = CreateWindowExW(0, host_window_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                 client.right - client.left, client.bottom - client.top, window_.hwnd(), nullptr,
                                 instance, nullptr);
  if (host_window_ == nullptr) {
    return std::unexpected("cannot create the web view's window: " + windows_error_text(GetLastError()));
  }
  return {};
}

std::expected<void, std::string> WebView2View::create_environment(const CreateEnvironment& create_environment,
                                                                  const WebViewSpec& spec) {
  const std::wstring arguments = wide(webview::browser_arguments(std::nullopt, spec.autoplay_without_gesture, {}));
  Ref<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions(arguments, ui_language()));
  const std::optional<std::wstring> folder =
      spec.data_directory ? std::optional(spec.data_directory->wstring()) : std::nullopt;

  bool done = false;
  HRESULT outcome = E_FAIL;
  auto completed =
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [this, &done, &outcome](HRESULT result, ICoreWebView2Environment* environment) {
            if (done) return S_OK;
            outcome = SUCCEEDED(result) && environment == nullptr ? E_POINTER : result;
            if (SUCCEEDED(outcome)) environment_ = Ref<ICoreWebView2Environment>::share(environment);
            done = true;
            return S_OK;
          });
  const HRESULT started =
      create_environment(nullptr, folder ? folder->c_str() : nullptr, options.get(), completed.get());
  if (FAILED(started))
    return std::unexpected("the WebView2 environment could not be created: " + hresult_text(started));
  if (auto waited = wait_for(done, "the WebView2 environment"); !waited) return waited;
  if (FAILED(outcome))
    return std::unexpected("the WebView2 environment could not be created: " + hresult_text(outcome));
  return {};
}

std::expected<void, std::string> WebView2View::create_controller() {
  bool done = false;
  HRESULT outcome = E_FAIL;
  auto completed =
      handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [this, &done, &outcome](HRESULT result, ICoreWebView2Controller* controller) {
            if (done) return S_OK;
            outcome = SUCCEEDED(result) && controller == nullptr ? E_POINTER : result;
            if (SUCCEEDED(outcome)) controller_ = Ref<ICoreWebView2Controller>::share(controller);
            done = true;
            return S_OK;
          });
  const HRESULT started = environment_->CreateCoreWebView2Controller(host_window_, completed.get());
  if (FAILED(started)) return std::unexpected("the WebView2 controller could not be created: " + hresult_text(started));
  if (auto waited = wait_for(done, "the WebView2 controller"); !waited) return waited;
  if (FAILED(outcome)) return std::unexpected("the WebView2 controller could not be created: " + hresult_text(outcome));
  if (const HRESULT got = controller_->get_CoreWebView2(webview_.put()); FAILED(got) || !webview_) {
    return std::unexpected("the WebView2 controller has no web view: " + hresult_text(got));
  }
  fit();
  controller_->put_IsVisible(TRUE);
  return {};
}

std::expected<void, std::string> WebView2View::add_handlers() {
  EventRegistrationToken token{};
  const auto failed = [](const char* what, HRESULT result) {
    return std::unexpected("the web view's " + std::string(what) +
                           " handler could not be added: " + hresult_text(result));
  };
  HRESULT added = webview_->add_WebMessageReceived(
      handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_page_message(args); })
          .get(),
      &token);
  if (FAILED(added)) return failed("page message", added);
  // A navigation that has only started owns nothing: calls are judged by the committed document.
  added = webview_->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; })
          .get(),
      &token);
  if (FAILED(added)) return failed("navigation starting", added);
  // Content loading: the new document has committed and none of its scripts has run yet.
  added = webview_->add_ContentLoading(
      handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
          IID_ICoreWebView2ContentLoadingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            commit_document();
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(added)) return failed("content loading", added);
  // Same-document changes (history.pushState, fragments) move the committed URL within its origin.
  added = webview_->add_SourceChanged(
      handler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*>(
          IID_ICoreWebView2SourceChangedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) {
            BOOL new_document = TRUE;
            if (args != nullptr && SUCCEEDED(args->get_IsNewDocument(&new_document)) && !new_document &&
                document_id_ > 0) {
              std::string source = engine_source();
              if (origin_of(source) == origin_of(url_)) url_ = std::move(source);
            }
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(added)) return failed("source changed", added);
  added = webview_->add_NavigationCompleted(
      handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) { return S_OK; })
          .get(),
      &token);
  if (FAILED(added)) return failed("navigation completed", added);
  // No window of the page's own: the request is handled and opens nothing.
  added = webview_->add_NewWindowRequested(
      handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return args != nullptr ? args->put_Handled(TRUE) : E_POINTER;
          })
          .get(),
      &token);
  if (FAILED(added)) return failed("new window", added);
  // window.close() asks as the user's close button does, so the page's own close listeners still decide.
  added = webview_->add_WindowCloseRequested(
      handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
          IID_ICoreWebView2WindowCloseRequestedEventHandler,
          [this](ICoreWebView2*, IUnknown*) {
            PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
            return S_OK;
          })
          .get(),
      &token);
  if (FAILED(added)) return failed("close request", added);

  for (const std::string& scheme : schemes_) {
    added = webview_->AddWebResourceRequestedFilter(wide(scheme_filter(scheme)).c_str(),
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(added)) return failed(("\"" + scheme + "\" scheme").c_str(), added);
  }
  added = webview_->add_WebResourceRequested(
      handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
              ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return on_web_resource(args); })
          .get(),
      &token);
  if (FAILED(added)) return failed("scheme request", added);
  return {};
}

std::expected<void, std::string> WebView2View::add_scripts(const WebViewSpec& spec) {
  // Our channel first, so every later script may rely on `window.ipc` (and the bridge's own scripts on the native
  // post); the engine has no script worlds, so the bridge's scripts run first of all in the page's.
  std::vector<std::string> scripts{top_frame_only(ipc_script(spec.max_ipc_body, spec.ipc_body_too_large_text))};
  for (const std::string& script : spec.bridge_world_scripts) scripts.push_back(top_frame_only(script));
  for (const std::string& script : spec.document_start_scripts) scripts.push_back(top_frame_only(script));
  for (const std::string& script : scripts) {
    const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), nullptr);
    if (FAILED(added)) return std::unexpected("a page script could not be added: " + hresult_text(added));
  }
  return {};
}

void WebView2View::take_file_drops() {
  // The engine would otherwise take dropped files itself (and navigate to them).
  if (auto newer = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4)) {
    newer->put_AllowExternalDrop(FALSE);
  }
  ole_initialised_ = SUCCEEDED(OleInitialize(nullptr));
  drop_target_ = Ref<DropTarget>(new DropTarget(*this));
  // Our window and the engine's windows inside it that belong to this process: a drop lands on the deepest one.
  drop_windows_.push_back(host_window_);
  EnumChildWindows(
      host_window_,
      [](HWND child, LPARAM list) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(child, &process);
        if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&drop_windows_));
  for (HWND target : drop_windows_) {
    RevokeDragDrop(target);
    RegisterDragDrop(target, drop_target_.get());
  }
}

WebView2View::~WebView2View() {
  if (drop_target_) {
    for (HWND target : drop_windows_) {
      if (IsWindow(target)) RevokeDragDrop(target);
    }
    drop_target_->detach();
  }
  if (controller_) controller_->Close();
  webview_ = {};
  controller_ = {};
  environment_ = {};
  if (host_window_ != nullptr && IsWindow(host_window_)) DestroyWindow(host_window_);
  if (ole_initialised_) OleUninitialize();
}

std::string WebView2View::engine_source() const {
  LPWSTR source = nullptr;
  return webview_ && SUCCEEDED(webview_->get_Source(&source)) ? take_text(source) : std::string();
}

void WebView2View::commit_document() {
  url_ = engine_source();
  ++document_id_;
  core_.on_document_replaced(*this);
}

HRESULT WebView2View::on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  Ref<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  auto target = scheme_target(take_text(uri), schemes_);
  if (!target) return S_OK;
  SchemeRequest plain = read_request_head(request.get(), std::move(target->url));
  // The first scheme is the app's: its answer never depends on a body, so none is read.
  if (target->scheme == 0) return put_answer(environment_.get(), args, core_.on_app_request(*this, plain));

  // The head is judged first: a request the host refuses by its method or headers (a missing or wrong key among
  // them) never has its body read.
  if (auto refused = core_.screen_ipc_request(*this, plain)) return put_answer(environment_.get(), args, *refused);
  read_request_body(request.get(), max_ipc_body_, plain);
  auto pending = std::make_shared<PendingAnswer>();
  pending->environment = environment_;
  pending->args = Ref<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
  // Taken before the core sees the request, so an answer from any later moment finds it.
  if (FAILED(args->GetDeferral(pending->deferral.put())) || !pending->deferral) {
    return put_answer(environment_.get(), args, dropped_answer());
  }
  auto guard = std::make_shared<AnswerGuard>(pending, host_window_, GetCurrentThreadId());
  core_.on_ipc_request(*this, std::move(plain), [guard](SchemeResponse response) { guard->answer(response); });
  return S_OK;
}

HRESULT WebView2View::on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  // Only the committed top-level document talks to the host: a message from another document (a frame, or one
  // still arriving from a replaced page) is refused whatever it carries.
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  const std::string sender = take_text(source);
  if (document_id_ == 0 || origin_of(sender).empty() || origin_of(sender) != origin_of(url_)) return S_OK;
  LPWSTR text = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
  core_.on_page_message(*this, take_text(text));
  return S_OK;
}

void WebView2View::evaluate_script(std::string script) {
  if (webview_) webview_->ExecuteScript(wide(script).c_str(), nullptr);
}

PhysicalSize WebView2View::size() const {
  RECT client{};
  if (host_window_ == nullptr || !GetClientRect(host_window_, &client)) return {};
  return {static_cast<std::uint32_t>(std::max<LONG>(0, client.right)),
          static_cast<std::uint32_t>(std::max<LONG>(0, client.bottom))};
}

void WebView2View::fit() {
  if (host_window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  MoveWindow(host_window_, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
  if (controller_) controller_->put_Bounds(RECT{0, 0, client.right - client.left, client.bottom - client.top});
}

void WebView2View::edit(MenuAction action) {
  const char* command = nullptr;
  switch (action) {
    case MenuAction::copy:
      command = "copy";
      break;
    case MenuAction::cut:
      command = "cut";
      break;
    case MenuAction::paste:
      command = "paste";
      break;
    case MenuAction::select_all:
      command = "selectAll";
      break;
    case MenuAction::undo:
      command = "undo";
      break;
    case MenuAction::redo:
      command = "redo";
      break;
    default:
      return;
  }
  evaluate_script("document.execCommand('" + std::string(command) + "')");
}

PhysicalPosition WebView2View::client_point(POINTL point) const {
  POINT client{point.x, point.y};
  ScreenToClient(host_window_, &client);
  return {client.x, client.y};
}

class SdkEngine final : public Engine {
 public:
  explicit SdkEngine(EnvironmentSource source) : source_(std::move(source)) {}
  std::expected<std::unique_ptr<Win32WebView>, std::string> create_view(Win32Window& window, const WebViewSpec& spec,
                                                                        Core& core) override {
    if (spec.data_directory) {
      std::error_code error;
      std::filesystem::create_directories(*spec.data_directory, error);
      if (error) return std::unexpected("cannot create the web view data folder: " + error.message());
    }
    auto create_environment = source_();
    if (!create_environment) return std::unexpected(std::move(create_environment.error()));
    auto view = WebView2View::create(window, spec, core, *create_environment);
    if (!view) return std::unexpected(std::move(view.error()));
    return std::unique_ptr<Win32WebView>(std::move(*view));
  }

 private:
  EnvironmentSource source_;
};

}  // namespace

std::unique_ptr<Engine> make_sdk_engine(EnvironmentSource source) {
  return std::make_unique<SdkEngine>(std::move(source));
}

IDropTarget* drop_target_of(Win32WebView& view) {
  auto* ours = dynamic_cast<WebView2View*>(&view);
  return ours != nullptr ? ours->drop_target() : nullptr;
}

}  // namespace velix::platform::win32
