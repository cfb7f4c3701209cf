// The WebView2 engine: creation in the documented order, the settings table, the handlers, the page scripts, the
// velix and ipc schemes through WebResourceRequested, the page message channel and the host's drop target.
#include "platform/win32/webview2_engine.hpp"

// After windows.h: these need its types.
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/win32/body_stream.hpp"
#include "platform/win32/text.hpp"
#include "platform/win32/webview2_rules.hpp"
#include "support/os_error.hpp"
#include "webview/browser_rules.hpp"
#include "webview/engine_recovery.hpp"
#include "webview/engine_settings.hpp"

namespace velix::platform::win32 {

namespace {

constexpr wchar_t host_window_class[] = L"Velix WebView Host";
// Posted to the host window with a pending answer whose responder was dropped on another thread.
constexpr UINT dropped_answer_message = WM_APP + 1;
// Posted to the host window when the browser process died, so the engine is made again from the loop.
constexpr UINT restart_engine_message = WM_APP + 2;
// What one Read of a request body asks for.
constexpr ULONG body_slice = 64 * 1024;

/// An owning COM pointer.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over the reference the caller already owns, without AddRef, as a fresh `new` or a
  // factory call hands it out. A borrowed pointer must go through `share`, or it would be released
  // once too often.
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  // The source is left null, so only one of the two releases the reference.
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  // Taking the argument by value serves copy and move alike: the old pointer leaves with `other`
  // and is released when the call ends. Self-assignment works too, because the copy holds its own
  // reference during the swap.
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
    // The callee writes an already counted pointer here, which this object then owns. Since the
    // old one is dropped first, calling `put` on a filled pointer neither leaks nor mixes the two.
    return &p_;
  }
  /// `iid` of what is held, or empty.
  template <class U>
  [[nodiscard]] Ref<U> query(REFIID iid) const {
    // QueryInterface adds the reference itself, so `out` adopts the result as it is. `U` only
    // names the pointer's static type: the caller must pass the `iid` that matches it, or cast
    // back to the real interface later, as the settings setters do.
    Ref<U> out;
    if (p_ != nullptr && FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(out.put())))) return {};
    return out;
  }

 private:
  T* p_ = nullptr;
};

/// A string the engine allocated with CoTaskMemAlloc, as UTF-8; the memory is freed.
std::string take_text(LPWSTR text) {
  // A null string counts as empty, so callers can pass on whatever a getter left in its out
  // parameter.
  if (text == nullptr) return {};
  std::string out = utf8(text);
  CoTaskMemFree(text);
  return out;
}

/// A copy for the engine, allocated as it frees it.
LPWSTR engine_copy(const std::wstring& text) {
  // The size is in bytes and includes the terminator: "de" needs (2 + 1) * 2 = 6.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  // When the allocation fails, null is returned, which `EnvironmentOptions::give` turns into
  // E_OUTOFMEMORY.
  if (out != nullptr) std::copy_n(text.c_str(), text.size() + 1, out);
  return out;
}

/// The system's text of an HRESULT and its code, as in "Access is denied. (HRESULT 0x80070005)".
std::string hresult_text(HRESULT result) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here.
  // For a code it has no text for, the pointer stays null and the length 0, so the result is the
  // bare code.
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  // The text has been copied by now. LocalFree accepts null, so the case without a text needs no
  // check.
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  char code[32];
  // An HRESULT is signed, and the cast makes it print as its 32 bits, always eight digits.
  // "HRESULT 0x80070005" takes 18 characters and a terminator, well within the 32 of the buffer.
  std::snprintf(code, sizeof(code), "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? std::string(code) : utf8(text) + " (" + code + ")";
}

/// A COM callback: one interface whose Invoke runs `body`.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  // The count starts at one, owned by whoever called `new`. The `handler` function hands that
  // reference to a `Ref`.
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
    // The object frees itself with the last reference. The private destructor keeps it off the
    // stack and out of reach of a direct delete, so it must be created with `new`.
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

// Only `Interface` and `Args` are named by the caller; the body's type is deduced. `Args` must
// match the parameters of the interface's Invoke exactly, otherwise `Handler` stays abstract and
// does not compile.
template <class Interface, class... Args, class Body>
Ref<Interface> handler(REFIID iid, Body body) {
  return Ref<Interface>(new Handler<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(body))));
}

/// The environment options: browser arguments, language and the target version; no browser folder.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  // The texts are held as our own strings. Each getter gives out a fresh copy that its caller
  // frees, so the engine never holds a pointer into this object.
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
  // A null value clears the option, because building a std::wstring from null is not allowed.
  static HRESULT set(std::wstring& text, LPCWSTR value) {
    text = value != nullptr ? value : L"";
    return S_OK;
  }
  // The initialiser belongs to `target_` alone; the other two are filled by the constructor.
  std::wstring arguments_, language_, target_ = target_browser_version;
  BOOL single_sign_on_ = FALSE;
  std::atomic<ULONG> refs_{1};
};

/// The user's default user-interface language as a locale name ("en-GB", or a neutral "de").
std::wstring ui_language() {
  // Zero-filled and of the longest length a locale name can have, terminator included. On failure
  // the function returns an empty name, which becomes an empty language option.
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES) == 0) return {};
  return name;
}

/// Runs the thread's message loop until `done`; a failing loop or a quit message ends the wait with an error
/// (the quit is posted again for the loop that runs later).
std::expected<void, std::string> wait_for(const bool& done, std::string_view what) {
  // The completion callbacks of WebView2 arrive through this thread's message queue, so blocking
  // without a loop would wait forever. As `done` is changed by a callback dispatched from here, a
  // plain bool is enough. Messages for every window of the thread are dispatched meanwhile, so
  // other window procedures can run during the wait.
  MSG message{};
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns -1 on an error, which a simple truth test would take for a message.
    if (got == -1) {
      return std::unexpected("the message loop failed while waiting for " + std::string(what) + ": " +
                             windows_error_text(GetLastError()));
    }
    if (got == 0) {
      // GetMessageW has already removed the quit message from the queue. Posting it again with the
      // same exit code lets the outer loop end as it would have.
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
  // Must name the interface whose setter `apply` calls: the pointer obtained for this id is cast
  // to that interface without a further check.
  const IID* iid;
  std::function<HRESULT(IUnknown*)> apply;
};

// Binds a setter and its value into one call. The argument has the static type IUnknown but must
// really point to `Interface`, which `apply_settings` ensures by querying the row's own id first.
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

// Goes through the table and stops at the first setter that reports a failure, so the rows before
// it remain applied. The caller gives up the whole view in that case.
std::expected<void, std::string> apply_settings(ICoreWebView2* webview, const WebViewSpec& spec) {
  Ref<ICoreWebView2Settings> settings;
  if (const HRESULT got = webview->get_Settings(settings.put()); FAILED(got) || !settings) {
    return std::unexpected("the web view's settings could not be read: " + hresult_text(got));
  }
  // Every interface is queried from the base settings object, so one table can mix settings from
  // different generations of the runtime.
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
  // A method that cannot be read counts as GET, so the core sees a method in either case.
  out.method = SUCCEEDED(request->get_Method(&method)) ? take_text(method) : "GET";
  Ref<ICoreWebView2HttpRequestHeaders> headers;
  Ref<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (FAILED(request->get_Headers(headers.put())) || !headers || FAILED(headers->GetIterator(iterator.put())) ||
      !iterator) {
    return out;
  }
  // Starts false, so a request without headers skips the loop.
  BOOL has = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    // Both strings belong to us after the call, and `take_text` frees them. A name that occurs
    // twice gives two entries, and a header that cannot be read is left out without ending the
    // list.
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
  // A request without a body has no content stream and leaves `request.body` empty, with neither
  // error mark set.
  Ref<IStream> stream;
  if (FAILED(engine_request->get_Content(stream.put())) || !stream) return;
  auto& body = request.body;
  while (true) {
    const std::size_t filled = body.size();
    // Asks for one byte more than is still allowed, so a body of exactly `limit` bytes can be told
    // from a longer one. With a limit of 100000 the first read asks for 65536 bytes and the second
    // for at most 100000 - 65536 + 1 = 34465; if all of them arrive, the size is 100001 and the
    // body is too large.
    const ULONG want = static_cast<ULONG>(std::min<std::size_t>(body_slice, limit - filled + 1));
    body.resize(filled + want);
    ULONG got = 0;
    const HRESULT read = stream->Read(body.data() + filled, want, &got);
    // The vector was grown for the full slice, so it is cut back to what arrived. This comes
    // before the error check, as a failing read may have delivered nothing.
    body.resize(filled + got);
    if (FAILED(read)) {
      // Swapping with an empty vector gives the memory back, which `clear` would not do.
      std::vector<std::uint8_t>().swap(body);
      request.body_error = hresult_text(read);
      return;
    }
    if (body.size() > limit) {
      std::vector<std::uint8_t>().swap(body);
      request.body_too_large = true;
      return;
    }
    // A read may deliver fewer bytes than asked for without being at the end, so a short count
    // alone does not stop the loop. Only zero bytes or S_FALSE do.
    if (got == 0 || read == S_FALSE) return;
  }
}

/// Our answer as the engine's response object, set on the request's event.
HRESULT put_answer(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                   SchemeResponse response) {
  // The engine reads the body after we return: a stream over the answer's own bytes, not a copy of them.
  Ref<IStream> content(make_body_stream(std::move(response.body).share()));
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
  // Held together with the deferral because both are still needed after the event callback has
  // returned.
  Ref<ICoreWebView2WebResourceRequestedEventArgs> args;
  Ref<ICoreWebView2Deferral> deferral;
  // Atomic because the guard's destructor reads it on whichever thread drops the last copy.
  std::atomic<bool> answered{false};

  void answer(SchemeResponse response) {
    if (answered.exchange(true)) return;
    put_answer(environment.get(), args.get(), std::move(response));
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
  void answer(SchemeResponse response) { pending_->answer(std::move(response)); }

 private:
  std::shared_ptr<PendingAnswer> pending_;
  HWND host_;
  DWORD ui_thread_;
};

// `DropTarget` keeps only a pointer to the view, while its drag methods use the complete class, so
// their bodies follow after it.
class WebView2View;

/// The drop target the engine registered on one of its windows in this process, or none. OLE keeps a window's
/// registration in the window property "OleDropTargetInterface"; read only for our own process's windows, where it
/// is the registered object itself, and held before the registration is revoked.
Ref<IDropTarget> registered_drop_target(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return {};
  auto* registered = static_cast<IUnknown*>(GetPropW(window, L"OleDropTargetInterface"));
  if (registered == nullptr) return {};
  Ref<IDropTarget> target;
  if (FAILED(registered->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(target.put())))) return {};
  return target;
}

/// The paths of a file drop, in the order the system lists them; empty when the data carries no files.
std::vector<std::string> dropped_paths(IDataObject* data) {
  std::vector<std::string> paths;
  if (data == nullptr) return paths;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  // A drag of text or of a link has no CF_HDROP data and ends here with an empty list, which the
  // drop target reads as not carrying files.
  if (FAILED(data->GetData(&format, &medium))) return paths;
  if (auto* drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      std::wstring path(length, L'\0');
      // The length excludes the terminator, but the buffer size passed here must include it. For
      // "C:\a.txt" the string has 8 characters and 9 are announced; the ninth is the terminator
      // that std::wstring keeps behind its text.
      DragQueryFileW(drop, i, path.data(), length + 1);
      paths.push_back(utf8(path));
    }
    GlobalUnlock(medium.hGlobal);
  }
  // GetData made us the owner of the medium, so it is released even when it could not be locked.
  ReleaseStgMedium(&medium);
  return paths;
}

/// The host's drop target on one window: files dragged onto the view become the four drag events of its window;
/// every other drag (text, links, the page's own HTML drags) goes to the engine's target of that window, as if ours
/// were not there.
class DropTarget final : public IDropTarget {
 public:
  DropTarget(WebView2View& view, Ref<IDropTarget> engine) : view_(&view), engine_(std::move(engine)) {}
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
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  ~DropTarget() = default;
  enum class Carrying : std::uint8_t { nothing, files, engine_drag };
  WebView2View* view_;
  Ref<IDropTarget> engine_;
  Carrying carrying_ = Carrying::nothing;
  std::atomic<ULONG> refs_{1};
};

/// The first script failure of each document is written to stderr; the rest of that document's are not.
struct ScriptFailures {
  std::uint64_t reported_document = 0;
};

class WebView2View final : public Win32WebView {
 public:
  static std::expected<std::unique_ptr<WebView2View>, std::string> create(Win32Window& window, const WebViewSpec& spec,
                                                                          Core& core,
                                                                          CreateEnvironment create_environment);
  ~WebView2View() override;
  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  [[nodiscard]] const std::string& label() const override { return spec_.label; }
  [[nodiscard]] Window& window() override { return window_; }
  [[nodiscard]] std::string url() const override { return url_; }
  [[nodiscard]] std::uint64_t document_id() const override { return document_id_; }
  void evaluate_script(std::string script) override;
  [[nodiscard]] PhysicalPosition position() const override { return {}; }
  [[nodiscard]] PhysicalSize size() const override;
  void fit() override;
  void edit(MenuAction action) override;
  void focus() override;
  void window_moved() override;

  /// The host's drop target on the view's own window (nullptr with file drops off).
  [[nodiscard]] IDropTarget* drop_target() const {
    return drop_targets_.empty() ? nullptr : drop_targets_[0].second.get();
  }
  /// A drag event of this view, as its window's.
  void emit(const WindowEvent& event) { core_.on_window_event(window_, event); }
  /// A screen point in physical pixels from the view's top-left corner.
  [[nodiscard]] PhysicalPosition client_point(POINTL point) const;
  /// The browser process died: the engine is made again, from the loop rather than from inside its own event.
  void restart_engine();

 private:
  WebView2View(Win32Window& window, const WebViewSpec& spec, Core& core, CreateEnvironment create_environment);
  std::expected<void, std::string> make_host_window();
  /// Environment, controller, settings, handlers, scripts and drop targets, then the navigation to `url`.
  std::expected<void, std::string> start_engine(const std::string& url);
  std::expected<void, std::string> create_environment();
  std::expected<void, std::string> create_controller();
  std::expected<void, std::string> add_handlers();
  std::expected<void, std::string> add_scripts();
  void take_file_drops();
  void release_engine();

  HRESULT on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  /// The address of a starting navigation and the window's rule for it; nullopt when there is nothing to judge.
  [[nodiscard]] std::optional<std::pair<std::string, webview::Navigation>> judge_navigation(
      ICoreWebView2NavigationStartingEventArgs* args) const;
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void commit_document();
  [[nodiscard]] std::string engine_source() const;

  Win32Window& window_;
  Core& core_;
  WebViewSpec spec_;
  CreateEnvironment create_environment_;
  HWND host_window_ = nullptr;
  bool ole_initialised_ = false;
  Ref<ICoreWebView2Environment> environment_;
  Ref<ICoreWebView2Controller> controller_;
  Ref<ICoreWebView2> webview_;
  /// Each window that carries one of our drop targets, the view's own first.
  std::vector<std::pair<HWND, Ref<DropTarget>>> drop_targets_;
  std::string url_;
  std::uint64_t document_id_ = 0;
  webview::EngineRecovery recovery_;
  bool gave_up_ = false;
  std::shared_ptr<ScriptFailures> script_failures_ = std::make_shared<ScriptFailures>();
};

LRESULT CALLBACK host_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == dropped_answer_message) {
    std::unique_ptr<std::shared_ptr<PendingAnswer>> carried(reinterpret_cast<std::shared_ptr<PendingAnswer>*>(lparam));
    (*carried)->answer(dropped_answer());
    return 0;
  }
  auto* view = reinterpret_cast<WebView2View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == restart_engine_message && view != nullptr) {
    view->restart_engine();
    return 0;
  }
  // Focus that lands on the view's own window belongs in the page.
  if (message == WM_SETFOCUS && view != nullptr) {
    view->focus();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

HRESULT STDMETHODCALLTYPE DropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  std::vector<std::string> paths = dropped_paths(data);
  if (view_ != nullptr && !paths.empty()) {
    carrying_ = Carrying::files;
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
    view_->emit(window_event::DragEnter{std::move(paths), view_->client_point(point)});
    return S_OK;
  }
  carrying_ = engine_ ? Carrying::engine_drag : Carrying::nothing;
  if (carrying_ == Carrying::engine_drag) return engine_->DragEnter(data, keys, point, effect);
  if (effect != nullptr) *effect = DROPEFFECT_NONE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragOver(DWORD keys, POINTL point, DWORD* effect) {
  if (carrying_ == Carrying::engine_drag) return engine_->DragOver(keys, point, effect);
  const bool files = carrying_ == Carrying::files && view_ != nullptr;
  if (effect != nullptr) *effect = files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (files) view_->emit(window_event::DragOver{view_->client_point(point)});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::DragLeave() {
  const Carrying was = std::exchange(carrying_, Carrying::nothing);
  if (was == Carrying::engine_drag) return engine_->DragLeave();
  if (was == Carrying::files && view_ != nullptr) view_->emit(window_event::DragLeave{});
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DropTarget::Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
  const Carrying was = std::exchange(carrying_, Carrying::nothing);
  if (was == Carrying::engine_drag) return engine_->Drop(data, keys, point, effect);
  const bool files = was == Carrying::files && view_ != nullptr;
  if (effect != nullptr) *effect = files ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  if (files) view_->emit(window_event::DragDrop{dropped_paths(data), view_->client_point(point)});
  return S_OK;
}

WebView2View::WebView2View(Win32Window& window, const WebViewSpec& spec, Core& core,
                           CreateEnvironment create_environment)
    : window_(window), core_(core), spec_(spec), create_environment_(std::move(create_environment)) {}

std::expected<std::unique_ptr<WebView2View>, std::string> WebView2View::create(Win32Window& window,
                                                                               const WebViewSpec& spec, Core& core,
                                                                               CreateEnvironment create_environment) {
  std::unique_ptr<WebView2View> view(new WebView2View(window, spec, core, std::move(create_environment)));
  if (auto made = view->make_host_window(); !made) return std::unexpected(made.error());
  if (auto started = view->start_engine(spec.start_url); !started) return std::unexpected(started.error());
  return view;
}

std::expected<void, std::string> WebView2View::start_engine(const std::string& url) {
  if (auto made = create_environment(); !made) return made;
  if (auto made = create_controller(); !made) return made;
  if (auto applied = apply_settings(webview_.get(), spec_); !applied) return applied;
  if (auto added = add_handlers(); !added) return added;
  if (auto added = add_scripts(); !added) return added;
  if (spec_.file_drop_events) take_file_drops();
  // Focus follows into the page when the window already has it (a window that took focus while the engine came).
  const HWND focused = GetFocus();
  if (focused == window_.hwnd() || focused == host_window_) focus();
  if (const HRESULT navigated = webview_->Navigate(wide(url).c_str()); FAILED(navigated)) {
    return std::unexpected("the web view could not navigate to " + url + ": " + hresult_text(navigated));
  }
  return {};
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
  SetWindowLongPtrW(host_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

std::expected<void, std::string> WebView2View::create_environment() {
  const std::wstring arguments = wide(webview::browser_arguments(std::nullopt, spec_.autoplay_without_gesture, {}));
  Ref<ICoreWebView2EnvironmentOptions> options(new EnvironmentOptions(arguments, ui_language()));
  const std::optional<std::wstring> folder =
      spec_.data_directory ? std::optional(spec_.data_directory->wstring()) : std::nullopt;

  // Shared with the handler: a completion that comes after a failed wait finds it still there.
  struct Outcome {
    bool done = false;
    HRESULT result = E_FAIL;
    Ref<ICoreWebView2Environment> environment;
  };
  auto outcome = std::make_shared<Outcome>();
  auto completed =
      handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [outcome](HRESULT result, ICoreWebView2Environment* environment) {
            if (outcome->done) return S_OK;
            outcome->result = SUCCEEDED(result) && environment == nullptr ? E_POINTER : result;
            if (SUCCEEDED(outcome->result)) outcome->environment = Ref<ICoreWebView2Environment>::share(environment);
            outcome->done = true;
            return S_OK;
          });
  const HRESULT started =
      create_environment_(nullptr, folder ? folder->c_str() : nullptr, options.get(), completed.get());
  if (FAILED(started))
    return std::unexpected("the WebView2 environment could not be created: " + hresult_text(started));
  if (auto waited = wait_for(outcome->done, "the WebView2 environment"); !waited) return waited;
  if (FAILED(outcome->result))
    return std::unexpected("the WebView2 environment could not be created: " + hresult_text(outcome->result));
  environment_ = outcome->environment;
  return {};
}

std::expected<void, std::string> WebView2View::create_controller() {
  struct Outcome {
    bool done = false;
    HRESULT result = E_FAIL;
    Ref<ICoreWebView2Controller> controller;
  };
  auto outcome = std::make_shared<Outcome>();
  auto completed =
      handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [outcome](HRESULT result, ICoreWebView2Controller* controller) {
            if (outcome->done) return S_OK;
            outcome->result = SUCCEEDED(result) && controller == nullptr ? E_POINTER : result;
            if (SUCCEEDED(outcome->result)) outcome->controller = Ref<ICoreWebView2Controller>::share(controller);
            outcome->done = true;
            return S_OK;
          });
  const HRESULT started = environment_->CreateCoreWebView2Controller(host_window_, completed.get());
  if (FAILED(started)) return std::unexpected("the WebView2 controller could not be created: " + hresult_text(started));
  if (auto waited = wait_for(outcome->done, "the WebView2 controller"); !waited) return waited;
  if (FAILED(outcome->result))
    return std::unexpected("the WebView2 controller could not be created: " + hresult_text(outcome->result));
  controller_ = outcome->controller;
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
  // A navigation that has only started owns nothing: calls are judged by the committed document. Where the window
  // may go at all is the web view core's rule.
  added = webview_->add_NavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation_starting(args);
          })
          .get(),
      &token);
  if (FAILED(added)) return failed("navigation starting", added);
  // A child frame's navigations never reach NavigationStarting: the ipc scheme is refused there too.
  added = webview_->add_FrameNavigationStarting(
      handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_frame_navigation_starting(args);
          })
          .get(),
      &token);
  if (FAILED(added)) return failed("frame navigation starting", added);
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
  added = webview_->add_ProcessFailed(
      handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) { return on_process_failed(args); })
          .get(),
      &token);
  if (FAILED(added)) return failed("process failure", added);
  // While the page has focus, keys reach the engine's windows and the host only through this event: the menu bar's
  // shortcuts are matched here.
  added = controller_->add_AcceleratorKeyPressed(
      handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
              ICoreWebView2AcceleratorKeyPressedEventArgs*>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator_key(args);
          })
          .get(),
      &token);
  if (FAILED(added)) return failed("accelerator key", added);

  // The older filter sees only the main frame's requests and its same-origin frames': a service worker's or
  // another frame's request to our schemes would go out to the network under its http address.
  const auto with_sources = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  for (const std::string& scheme : spec_.schemes) {
    const std::wstring filter = wide(scheme_filter(scheme));
    added = with_sources
                ? with_sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
                      filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                : webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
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

std::expected<void, std::string> WebView2View::add_scripts() {
  // Our channel first, so every later script may rely on `window.ipc` (and the bridge's own scripts on the native
  // post); the engine has no script worlds, so the bridge's scripts run first of all in the page's.
  std::vector<std::string> scripts{top_frame_only(ipc_script(spec_.max_ipc_body, spec_.ipc_body_too_large_text))};
  for (const std::string& script : spec_.bridge_world_scripts) scripts.push_back(top_frame_only(script));
  for (const std::string& script : spec_.document_start_scripts) scripts.push_back(top_frame_only(script));
  // A script is ready only once its completion came: a document that starts sooner runs without it, so the first
  // navigation waits for every one.
  struct Outcome {
    std::size_t left = 0;
    bool done = false;
    HRESULT failure = S_OK;
  };
  auto outcome = std::make_shared<Outcome>();
  outcome->left = scripts.size();
  auto completed = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, [outcome](HRESULT result, LPCWSTR) {
        if (FAILED(result) && SUCCEEDED(outcome->failure)) outcome->failure = result;
        if (outcome->left > 0 && --outcome->left == 0) outcome->done = true;
        return S_OK;
      });
  for (const std::string& script : scripts) {
    const HRESULT added = webview_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), completed.get());
    if (FAILED(added)) return std::unexpected("a page script could not be added: " + hresult_text(added));
  }
  if (auto waited = wait_for(outcome->done, "the page scripts"); !waited) return waited;
  if (FAILED(outcome->failure))
    return std::unexpected("a page script could not be added: " + hresult_text(outcome->failure));
  return {};
}

void WebView2View::take_file_drops() {
  if (!ole_initialised_) ole_initialised_ = SUCCEEDED(OleInitialize(nullptr));
  // Our window and the engine's windows inside it that belong to this process: a drop lands on the deepest one.
  std::vector<HWND> windows{host_window_};
  EnumChildWindows(
      host_window_,
      [](HWND child, LPARAM list) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(child, &process);
        if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  // Ours goes in front of the engine's on each window, so files are ours and everything else still the engine's.
  bool engine_behind = false;
  for (HWND target : windows) {
    Ref<IDropTarget> engine = registered_drop_target(target);
    if (engine) RevokeDragDrop(target);
    engine_behind = engine_behind || static_cast<bool>(engine);
    Ref<DropTarget> ours(new DropTarget(*this, std::move(engine)));
    if (SUCCEEDED(RegisterDragDrop(target, ours.get()))) drop_targets_.emplace_back(target, std::move(ours));
  }
  // With no target of the engine's behind ours, a drop the engine's windows take would open the file in the view:
  // then it takes nothing from outside.
  if (auto newer = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4); newer && !engine_behind) {
    newer->put_AllowExternalDrop(FALSE);
  }
}

void WebView2View::release_engine() {
  for (auto& [target, ours] : drop_targets_) {
    if (IsWindow(target)) RevokeDragDrop(target);
    ours->detach();
  }
  drop_targets_.clear();
  if (controller_) controller_->Close();
  webview_ = {};
  controller_ = {};
  environment_ = {};
}

WebView2View::~WebView2View() {
  release_engine();
  if (host_window_ != nullptr && IsWindow(host_window_)) {
    SetWindowLongPtrW(host_window_, GWLP_USERDATA, 0);
    DestroyWindow(host_window_);
  }
  if (ole_initialised_) OleUninitialize();
}

std::string WebView2View::engine_source() const {
  LPWSTR source = nullptr;
  // Empty when there is no web view or the address cannot be read. An empty address has to be
  // expected by callers.
  return webview_ && SUCCEEDED(webview_->get_Source(&source)) ? take_text(source) : std::string();
}

void WebView2View::commit_document() {
  // Address and number are both updated before the core is told, so a core that asks for `url` or
  // `document_id` during the call already gets the new document's values.
  url_ = engine_source();
  ++document_id_;
  core_.on_document_replaced(*this);
}

std::optional<std::pair<std::string, webview::Navigation>> WebView2View::judge_navigation(
    ICoreWebView2NavigationStartingEventArgs* args) const {
  if (args == nullptr || spec_.schemes.empty()) return std::nullopt;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return std::nullopt;
  std::string target = take_text(uri);
  const std::string_view ipc = spec_.schemes.size() > 1 ? std::string_view(spec_.schemes[1]) : std::string_view();
  const webview::Navigation verdict = webview::top_level_navigation(target, spec_.schemes[0], ipc);
  return std::pair{std::move(target), verdict};
}

HRESULT WebView2View::on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  // Only the refusal holds for a frame: its other navigations, another program's address among them, are the
  // engine's, and only the top-level document hands addresses to the opener.
  const auto judged = judge_navigation(args);
  if (judged && judged->second == webview::Navigation::refuse) return args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT WebView2View::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  auto judged = judge_navigation(args);
  if (!judged) return S_OK;
  std::string& target = judged->first;
  switch (judged->second) {
    case webview::Navigation::show:
      return S_OK;
    case webview::Navigation::open_externally:
      // Another application's address: the document hands it on as its link meant for a new window would, and
      // stays.
      args->put_Cancel(TRUE);
      core_.on_external_navigation(*this, target);
      return S_OK;
    case webview::Navigation::refuse:
      return args->put_Cancel(TRUE);
  }
  return S_OK;
}

HRESULT WebView2View::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  COREWEBVIEW2_KEY_EVENT_KIND kind{};
  UINT key = 0;
  if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  // Presses only, Alt held or not, as the host's accelerator table sees WM_KEYDOWN and WM_SYSKEYDOWN.
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
  // The reference's own way to read the modifiers of this press.
  std::uint8_t virt = accel_flag::virtkey;
  if (GetKeyState(VK_CONTROL) < 0) virt |= accel_flag::control;
  if (GetKeyState(VK_SHIFT) < 0) virt |= accel_flag::shift;
  if (GetKeyState(VK_MENU) < 0) virt |= accel_flag::alt;
  // Handled: neither the page nor the browser acts on a shortcut the menu bar took, as on Linux.
  if (window_.press_accelerator(static_cast<std::uint16_t>(key), virt)) args->put_Handled(TRUE);
  return S_OK;
}

HRESULT WebView2View::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  // The other kinds (frames, GPU, utility processes) the engine recovers from by itself.
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
      kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
    return S_OK;
  if (gave_up_) return S_OK;
  if (recovery_.on_process_death(std::chrono::steady_clock::now()) == webview::EngineRecovery::Action::give_up) {
    // The engine's own error page stays (it shows one for a dead renderer); nothing is tried again.
    gave_up_ = true;
    std::fputs("the web view's engine keeps failing: it is not started again\n", stderr);
    return S_OK;
  }
  // A dead browser process closed this web view for good: a new one is made once this event has returned.
  if (browser) {
    PostMessageW(host_window_, restart_engine_message, 0, 0);
    return S_OK;
  }
  return webview_ ? webview_->Reload() : S_OK;
}

void WebView2View::restart_engine() {
  const std::string showing = url_.empty() ? spec_.start_url : url_;
  release_engine();
  if (auto started = start_engine(showing); !started) {
    gave_up_ = true;
    std::fputs(("the web view could not be started again: " + started.error() + "\n").c_str(), stderr);
    return;
  }
  fit();
}

HRESULT WebView2View::on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  Ref<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return S_OK;
  auto target = scheme_target(take_text(uri), spec_.schemes);
  if (!target) return S_OK;
  SchemeRequest plain = read_request_head(request.get(), std::move(target->url));
  // The first scheme is the app's: its answer never depends on a body, so none is read.
  if (target->scheme == 0) return put_answer(environment_.get(), args, core_.on_app_request(*this, plain));

  // The head is judged first: a request the host refuses by its method or headers (a missing or wrong key among
  // them) never has its body read.
  if (auto refused = core_.screen_ipc_request(*this, plain))
    return put_answer(environment_.get(), args, std::move(*refused));
  read_request_body(request.get(), spec_.max_ipc_body, plain);
  auto pending = std::make_shared<PendingAnswer>();
  pending->environment = environment_;
  pending->args = Ref<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
  // Taken before the core sees the request, so an answer from any later moment finds it.
  if (FAILED(args->GetDeferral(pending->deferral.put())) || !pending->deferral) {
    return put_answer(environment_.get(), args, dropped_answer());
  }
  auto guard = std::make_shared<AnswerGuard>(pending, host_window_, GetCurrentThreadId());
  core_.on_ipc_request(*this, std::move(plain),
                       [guard](SchemeResponse response) { guard->answer(std::move(response)); });
  return S_OK;
}

HRESULT WebView2View::on_page_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (args == nullptr) return E_POINTER;
  // Only the committed top-level document talks to the host: a message from another document (a frame, or one
  // still arriving from a replaced page) is refused whatever it carries.
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  const std::string sender = take_text(source);
  // Nothing counts before the first commit. The test for an empty origin is needed because two
  // addresses without an origin would otherwise compare as equal.
  if (document_id_ == 0 || origin_of(sender).empty() || origin_of(sender) != origin_of(url_)) return S_OK;
  LPWSTR text = nullptr;
  // Fails when the page posted something other than a string, such as an object; such a message is
  // ignored.
  if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
  core_.on_page_message(*this, take_text(text));
  return S_OK;
}

void WebView2View::evaluate_script(std::string script) {
  if (!webview_) return;
  // An answer or event that never reached the page is worth one line per document, not one per script.
  const auto report = [failures = script_failures_, document = document_id_](HRESULT result) {
    if (failures->reported_document == document) return;
    failures->reported_document = document;
    std::fputs(("a script could not be run in the page: " + hresult_text(result) + "\n").c_str(), stderr);
  };
  auto completed = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [report](HRESULT result, LPCWSTR) {
        if (FAILED(result)) report(result);
        return S_OK;
      });
  if (const HRESULT started = webview_->ExecuteScript(wide(script).c_str(), completed.get()); FAILED(started)) {
    report(started);
  }
}

PhysicalSize WebView2View::size() const {
  RECT client{};
  if (host_window_ == nullptr || !GetClientRect(host_window_, &client)) return {};
  // A client rectangle starts at 0,0, so right and bottom are width and height. The lower bound of
  // 0 keeps a negative value from turning into a huge unsigned one: -1 would become 4294967295.
  return {static_cast<std::uint32_t>(std::max<LONG>(0, client.right)),
          static_cast<std::uint32_t>(std::max<LONG>(0, client.bottom))};
}

void WebView2View::fit() {
  // Moves the host window first and then the browser inside it. `create_controller` calls this
  // once at the start; to follow a resize of the application window it has to be called again.
  if (host_window_ == nullptr) return;
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  MoveWindow(host_window_, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
  // The bounds are relative to the host window, not the application window, hence the origin 0,0.
  if (controller_) controller_->put_Bounds(RECT{0, 0, client.right - client.left, client.bottom - client.top});
}

void WebView2View::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2View::window_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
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
    // Actions that are no editing command do nothing here.
    default:
      return;
  }
  // The command is one of the six fixed words above, so it needs no escaping inside the quotes.
  evaluate_script("document.execCommand('" + std::string(command) + "')");
}

PhysicalPosition WebView2View::client_point(POINTL point) const {
  POINT client{point.x, point.y};
  // With the host window's corner at screen point (100, 50), a drag at (130, 90) becomes (30, 40).
  // Points left of or above the corner give negative values.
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
    if (spec.automation && !prepared_for_automation_) {
      prepare_for_automation();
      prepared_for_automation_ = true;
    }
    auto create_environment = source_();
    if (!create_environment) return std::unexpected(std::move(create_environment.error()));
    auto view = WebView2View::create(window, spec, core, std::move(*create_environment));
    if (!view) return std::unexpected(std::move(view.error()));
    return std::unique_ptr<Win32WebView>(std::move(*view));
  }

 private:
  // Microsoft Edge WebDriver reaches a WebView2 app through the engine's DevTools port, which the loader opens from
  // its variable's browser arguments (appended to the environment options' own): the first view gets one.
  static void prepare_for_automation() {
    const std::wstring name = wide(browser_arguments_variable);
    std::optional<std::string> current;
    if (const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0); size > 0) {
      std::wstring value(size, L'\0');
      value.resize(GetEnvironmentVariableW(name.c_str(), value.data(), size));
      current = utf8(value);
    }
    SetEnvironmentVariableW(name.c_str(), wide(automation_browser_arguments(current)).c_str());
  }

  EnvironmentSource source_;
  bool prepared_for_automation_ = false;
};

}  // namespace

std::unique_ptr<Engine> make_sdk_engine(EnvironmentSource source) {
  return std::make_unique<SdkEngine>(std::move(source));
}

IDropTarget* drop_target_of(Win32WebView& view) {
  // The cast gives null for a view of another kind, so the caller gets null instead of a wrong
  // pointer. The returned target still belongs to the view, without an added reference.
  auto* ours = dynamic_cast<WebView2View*>(&view);
  return ours != nullptr ? ours->drop_target() : nullptr;
}

}  // namespace velix::platform::win32
