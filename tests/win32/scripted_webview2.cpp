// The scripted WebView2: in-memory implementations of the SDK's interfaces that record each call of the binding.
#include "scripted_webview2.hpp"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

namespace velix::testing {

namespace {

std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

LPWSTR engine_copy(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy_n(text.c_str(), text.size() + 1, out);
  return out;
}

// Reference counting and QueryInterface for one interface chain; `offers` names the IIDs beyond IUnknown.
template <class Interface>
class Com : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || offers(iid)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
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

 protected:
  virtual ~Com() = default;
  [[nodiscard]] virtual bool offers(REFIID iid) const = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

#define NOT_SCRIPTED(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }

// A held COM pointer for the scripted objects' own bookkeeping.
template <class T>
struct Held {
  T* p = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { reset(); }
  void reset(T* next = nullptr) {
    if (next != nullptr) next->AddRef();
    if (p != nullptr) p->Release();
    p = next;
  }
};

class Stream final : public Com<IStream> {
 public:
  Stream(std::string data, std::optional<std::uint64_t> generated, std::uint64_t& read)
      : data_(std::move(data)), size_(generated ? *generated : data_.size()), generated_(generated), read_(read) {}
  HRESULT STDMETHODCALLTYPE Read(void* into, ULONG count, ULONG* got) override {
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(count, size_ - position_));
    auto* bytes = static_cast<char*>(into);
    if (generated_) {
      std::fill_n(bytes, n, 'x');
    } else {
      std::copy_n(data_.data() + position_, n, bytes);
    }
    position_ += n;
    read_ += n;
    if (got != nullptr) *got = n;
    return n < count ? S_FALSE : S_OK;
  }
  NOT_SCRIPTED(Write, const void*, ULONG, ULONG*)
  NOT_SCRIPTED(Seek, LARGE_INTEGER, DWORD, ULARGE_INTEGER*)
  NOT_SCRIPTED(SetSize, ULARGE_INTEGER)
  NOT_SCRIPTED(CopyTo, IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*)
  NOT_SCRIPTED(Commit, DWORD)
  NOT_SCRIPTED(Revert)
  NOT_SCRIPTED(LockRegion, ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
  NOT_SCRIPTED(UnlockRegion, ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
  NOT_SCRIPTED(Stat, STATSTG*, DWORD)
  NOT_SCRIPTED(Clone, IStream**)

 private:
  bool offers(REFIID iid) const override {
    return IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream);
  }
  std::string data_;
  std::uint64_t size_;
  std::optional<std::uint64_t> generated_;
  std::uint64_t position_ = 0;
  std::uint64_t& read_;
};

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

class HeaderIterator final : public Com<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  explicit HeaderIterator(HeaderList headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return E_INVALIDARG;
    *name = engine_copy(headers_[at_].first);
    *value = engine_copy(headers_[at_].second);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* more) override {
    if (at_ < headers_.size()) ++at_;
    *more = at_ < headers_.size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2HttpHeadersCollectionIterator); }
  HeaderList headers_;
  std::size_t at_ = 0;
};

class RequestHeaders final : public Com<ICoreWebView2HttpRequestHeaders> {
 public:
  explicit RequestHeaders(HeaderList headers) : headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    *out = new HeaderIterator(headers_);
    return S_OK;
  }
  NOT_SCRIPTED(GetHeader, LPCWSTR, LPWSTR*)
  NOT_SCRIPTED(GetHeaders, LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**)
  NOT_SCRIPTED(Contains, LPCWSTR, BOOL*)
  NOT_SCRIPTED(SetHeader, LPCWSTR, LPCWSTR)
  NOT_SCRIPTED(RemoveHeader, LPCWSTR)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2HttpRequestHeaders); }
  HeaderList headers_;
};

class Request final : public Com<ICoreWebView2WebResourceRequest> {
 public:
  Request(const EngineRequest& request, std::uint64_t& read) : request_(request), read_(read) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_copy(request_.uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = engine_copy(request_.method);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = request_.body.empty() && !request_.generated_body
                   ? nullptr
                   : new Stream(request_.body, request_.generated_body, read_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new RequestHeaders(request_.headers);
    return S_OK;
  }
  NOT_SCRIPTED(put_Uri, LPCWSTR)
  NOT_SCRIPTED(put_Method, LPCWSTR)
  NOT_SCRIPTED(put_Content, IStream*)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequest); }
  EngineRequest request_;
  std::uint64_t& read_;
};

// A response made by the scripted environment: what CreateWebResourceResponse was given.
class Response final : public Com<ICoreWebView2WebResourceResponse> {
 public:
  Response(int status, std::wstring reason, std::wstring headers, std::string body)
      : status(status), reason(std::move(reason)), headers(std::move(headers)), body(std::move(body)) {}
  NOT_SCRIPTED(get_Content, IStream**)
  NOT_SCRIPTED(put_Content, IStream*)
  NOT_SCRIPTED(get_Headers, ICoreWebView2HttpResponseHeaders**)
  NOT_SCRIPTED(get_StatusCode, int*)
  NOT_SCRIPTED(put_StatusCode, int)
  NOT_SCRIPTED(get_ReasonPhrase, LPWSTR*)
  NOT_SCRIPTED(put_ReasonPhrase, LPCWSTR)
  int status;
  std::wstring reason, headers;
  std::string body;

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2WebResourceResponse); }
};

class Deferral final : public Com<ICoreWebView2Deferral> {
 public:
  explicit Deferral(EngineAnswer& answer) : answer_(answer) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    answer_.completed = true;
    return S_OK;
  }

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2Deferral); }
  EngineAnswer& answer_;
};

class ResourceArgs final : public Com<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(const EngineRequest& request, EngineAnswer& answer)
      : request_(new Request(request, answer.body_bytes_read)), answer_(answer) {}
  ~ResourceArgs() override { request_->Release(); }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    const auto* made = static_cast<Response*>(response);
    answer_.answered = true;
    answer_.status = made->status;
    answer_.reason = made->reason;
    answer_.headers = made->headers;
    answer_.body = made->body;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    answer_.deferred = true;
    *deferral = new Deferral(answer_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    return S_OK;
  }
  NOT_SCRIPTED(get_Response, ICoreWebView2WebResourceResponse**)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs); }
  Request* request_;
  EngineAnswer& answer_;
};

class MessageArgs final : public Com<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source_(std::move(source)), text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
    *value = engine_copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    *value = engine_copy(text_);
    return S_OK;
  }
  NOT_SCRIPTED(get_WebMessageAsJson, LPWSTR*)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs); }
  std::wstring source_, text_;
};

class StartingArgs final : public Com<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit StartingArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_copy(uri_);
    return S_OK;
  }
  NOT_SCRIPTED(get_IsUserInitiated, BOOL*)
  NOT_SCRIPTED(get_IsRedirected, BOOL*)
  NOT_SCRIPTED(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  NOT_SCRIPTED(get_Cancel, BOOL*)
  NOT_SCRIPTED(put_Cancel, BOOL)
  NOT_SCRIPTED(get_NavigationId, UINT64*)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs); }
  std::wstring uri_;
};

class ContentLoadingArgs final : public Com<ICoreWebView2ContentLoadingEventArgs> {
 public:
  NOT_SCRIPTED(get_IsErrorPage, BOOL*)
  NOT_SCRIPTED(get_NavigationId, UINT64*)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2ContentLoadingEventArgs); }
};

class SourceChangedArgs final : public Com<ICoreWebView2SourceChangedEventArgs> {
 public:
  explicit SourceChangedArgs(bool new_document) : new_document_(new_document) {}
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
    *value = new_document_ ? TRUE : FALSE;
    return S_OK;
  }

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2SourceChangedEventArgs); }
  bool new_document_;
};

class NewWindowArgs final : public Com<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = engine_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    opened = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  NOT_SCRIPTED(get_NewWindow, ICoreWebView2**)
  NOT_SCRIPTED(get_Handled, BOOL*)
  NOT_SCRIPTED(get_IsUserInitiated, BOOL*)
  NOT_SCRIPTED(GetDeferral, ICoreWebView2Deferral**)
  NOT_SCRIPTED(get_WindowFeatures, ICoreWebView2WindowFeatures**)
  bool handled = false;
  bool opened = false;

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs); }
  std::wstring uri_;
};

const IID* const settings_iids[] = {
    &IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
    &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
    &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9,
};

}  // namespace

// Everything the scripted objects share: the test's knobs and record, and the handlers the binding added.
struct ScriptedWebView2::Parts {
  ScriptedWebView2& script;
  std::function<void(std::function<void()>)> later;
  std::wstring source;
  std::map<std::string, IUnknown*> handlers;  // by event name, one reference each

  void record(std::string call) { script.calls.push_back(std::move(call)); }
  template <class Handler>
  Handler* handler(const std::string& event) {
    const auto found = handlers.find(event);
    return found == handlers.end() ? nullptr : static_cast<Handler*>(found->second);
  }
  HRESULT add(const std::string& event, IUnknown* handler, EventRegistrationToken* token) {
    record("add_" + event);
    handler->AddRef();
    if (auto& held = handlers[event]) held->Release();
    handlers[event] = handler;
    token->value = static_cast<std::int64_t>(handlers.size());
    return S_OK;
  }
};

namespace {

using Parts = ScriptedWebView2::Parts;

#define SCRIPTED_BOOL(name)                                                  \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL*) override { return E_NOTIMPL; } \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { return put("put_" #name, value); }

class Settings final : public Com<ICoreWebView2Settings9> {
 public:
  explicit Settings(Parts& parts) : parts_(parts) {}
  SCRIPTED_BOOL(IsScriptEnabled)
  SCRIPTED_BOOL(IsWebMessageEnabled)
  SCRIPTED_BOOL(AreDefaultScriptDialogsEnabled)
  SCRIPTED_BOOL(IsStatusBarEnabled)
  SCRIPTED_BOOL(AreDevToolsEnabled)
  SCRIPTED_BOOL(AreDefaultContextMenusEnabled)
  SCRIPTED_BOOL(AreHostObjectsAllowed)
  SCRIPTED_BOOL(IsZoomControlEnabled)
  SCRIPTED_BOOL(IsBuiltInErrorPageEnabled)
  NOT_SCRIPTED(get_UserAgent, LPWSTR*)
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override {
    parts_.record("put_UserAgent(" + narrow(value) + ")");
    return S_OK;
  }
  SCRIPTED_BOOL(AreBrowserAcceleratorKeysEnabled)
  SCRIPTED_BOOL(IsPasswordAutosaveEnabled)
  SCRIPTED_BOOL(IsGeneralAutofillEnabled)
  SCRIPTED_BOOL(IsPinchZoomEnabled)
  SCRIPTED_BOOL(IsSwipeNavigationEnabled)
  NOT_SCRIPTED(get_HiddenPdfToolbarItems, COREWEBVIEW2_PDF_TOOLBAR_ITEMS*)
  NOT_SCRIPTED(put_HiddenPdfToolbarItems, COREWEBVIEW2_PDF_TOOLBAR_ITEMS)
  SCRIPTED_BOOL(IsReputationCheckingRequired)
  SCRIPTED_BOOL(IsNonClientRegionSupportEnabled)

 private:
  bool offers(REFIID iid) const override {
    const int offered = std::clamp(parts_.script.settings_version, 1, 9);
    for (int i = 0; i < offered; ++i) {
      if (IsEqualIID(iid, *settings_iids[i])) return true;
    }
    return false;
  }
  HRESULT put(const std::string& name, BOOL value) {
    parts_.record(name + "(" + (value ? "true" : "false") + ")");
    return name == parts_.script.failing_setter ? parts_.script.failing_setter_result : S_OK;
  }
  Parts& parts_;
};

class WebView final : public Com<ICoreWebView2> {
 public:
  explicit WebView(Parts& parts) : parts_(parts) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    parts_.record("get_Settings");
    *settings = new Settings(parts_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = engine_copy(parts_.source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    parts_.record("Navigate(" + narrow(uri) + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    parts_.record("AddScriptToExecuteOnDocumentCreated");
    parts_.script.document_scripts.emplace_back(script);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    parts_.script.executed_scripts.emplace_back(script);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    parts_.record("AddWebResourceRequestedFilter(" + narrow(uri) + "," + std::to_string(context) + ")");
    return S_OK;
  }
#define SCRIPTED_EVENT(name, Handler)                                                              \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    return parts_.add(#name, handler, token);                                                      \
  }                                                                                                \
  NOT_SCRIPTED(remove_##name, EventRegistrationToken)
  SCRIPTED_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  SCRIPTED_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  SCRIPTED_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  SCRIPTED_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  SCRIPTED_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  SCRIPTED_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  SCRIPTED_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  SCRIPTED_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  SCRIPTED_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
  SCRIPTED_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  SCRIPTED_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
  SCRIPTED_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
  SCRIPTED_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
  SCRIPTED_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  SCRIPTED_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
  SCRIPTED_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
#undef SCRIPTED_EVENT
  NOT_SCRIPTED(NavigateToString, LPCWSTR)
  NOT_SCRIPTED(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  NOT_SCRIPTED(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
               ICoreWebView2CapturePreviewCompletedHandler*)
  NOT_SCRIPTED(Reload)
  NOT_SCRIPTED(PostWebMessageAsJson, LPCWSTR)
  NOT_SCRIPTED(PostWebMessageAsString, LPCWSTR)
  NOT_SCRIPTED(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  NOT_SCRIPTED(get_BrowserProcessId, UINT32*)
  NOT_SCRIPTED(get_CanGoBack, BOOL*)
  NOT_SCRIPTED(get_CanGoForward, BOOL*)
  NOT_SCRIPTED(GoBack)
  NOT_SCRIPTED(GoForward)
  NOT_SCRIPTED(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
  NOT_SCRIPTED(Stop)
  NOT_SCRIPTED(get_DocumentTitle, LPWSTR*)
  NOT_SCRIPTED(AddHostObjectToScript, LPCWSTR, VARIANT*)
  NOT_SCRIPTED(RemoveHostObjectFromScript, LPCWSTR)
  NOT_SCRIPTED(OpenDevToolsWindow)
  NOT_SCRIPTED(get_ContainsFullScreenElement, BOOL*)
  NOT_SCRIPTED(RemoveWebResourceRequestedFilter, const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2); }
  Parts& parts_;
};

class Controller final : public Com<ICoreWebView2Controller> {
 public:
  explicit Controller(Parts& parts) : parts_(parts), webview_(new WebView(parts)) {}
  ~Controller() override { webview_->Release(); }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    parts_.record("get_CoreWebView2");
    webview_->AddRef();
    *webview = webview_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    parts_.record("put_Bounds(" + std::to_string(bounds.right - bounds.left) + "x" +
                  std::to_string(bounds.bottom - bounds.top) + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    parts_.record(std::string("put_IsVisible(") + (visible ? "true" : "false") + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    parts_.record("Close");
    return S_OK;
  }
  NOT_SCRIPTED(get_IsVisible, BOOL*)
  NOT_SCRIPTED(get_Bounds, RECT*)
  NOT_SCRIPTED(get_ZoomFactor, double*)
  NOT_SCRIPTED(put_ZoomFactor, double)
  NOT_SCRIPTED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_ZoomFactorChanged, EventRegistrationToken)
  NOT_SCRIPTED(SetBoundsAndZoomFactor, RECT, double)
  NOT_SCRIPTED(MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON)
  NOT_SCRIPTED(add_MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_MoveFocusRequested, EventRegistrationToken)
  NOT_SCRIPTED(add_GotFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_GotFocus, EventRegistrationToken)
  NOT_SCRIPTED(add_LostFocus, ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_LostFocus, EventRegistrationToken)
  NOT_SCRIPTED(add_AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_AcceleratorKeyPressed, EventRegistrationToken)
  NOT_SCRIPTED(get_ParentWindow, HWND*)
  NOT_SCRIPTED(put_ParentWindow, HWND)
  NOT_SCRIPTED(NotifyParentWindowPositionChanged)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2Controller); }
  Parts& parts_;
  WebView* webview_;
};

class Environment final : public Com<ICoreWebView2Environment> {
 public:
  explicit Environment(Parts& parts) : parts_(parts) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    wchar_t name[64] = {};
    GetClassNameW(parent, name, 64);
    parts_.record("CreateCoreWebView2Controller(" + narrow(name) + ")");
    handler->AddRef();
    Parts& parts = parts_;
    parts_.later([&parts, handler] {
      auto* controller = new Controller(parts);
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override {
    std::string body;
    char chunk[4096];
    ULONG got = 0;
    while (content != nullptr && SUCCEEDED(content->Read(chunk, sizeof(chunk), &got)) && got > 0)
      body.append(chunk, got);
    *response = new Response(status, reason, headers, std::move(body));
    return S_OK;
  }
  NOT_SCRIPTED(get_BrowserVersionString, LPWSTR*)
  NOT_SCRIPTED(add_NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_NewBrowserVersionAvailable, EventRegistrationToken)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2Environment); }
  Parts& parts_;
};

class FileDrop final : public Com<IDataObject> {
 public:
  explicit FileDrop(std::vector<std::wstring> paths) : paths_(std::move(paths)) {}
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != CF_HDROP) return DV_E_FORMATETC;
    std::wstring list;
    for (const auto& path : paths_) list += path + L'\0';
    list += L'\0';
    const SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::copy_n(list.data(), list.size(),
                reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES)));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  NOT_SCRIPTED(GetDataHere, FORMATETC*, STGMEDIUM*)
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == CF_HDROP ? S_OK : DV_E_FORMATETC;
  }
  NOT_SCRIPTED(GetCanonicalFormatEtc, FORMATETC*, FORMATETC*)
  NOT_SCRIPTED(SetData, FORMATETC*, STGMEDIUM*, BOOL)
  NOT_SCRIPTED(EnumFormatEtc, DWORD, IEnumFORMATETC**)
  NOT_SCRIPTED(DAdvise, FORMATETC*, DWORD, IAdviseSink*, DWORD*)
  NOT_SCRIPTED(DUnadvise, DWORD)
  NOT_SCRIPTED(EnumDAdvise, IEnumSTATDATA**)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_IDataObject); }
  std::vector<std::wstring> paths_;
};

}  // namespace

ScriptedWebView2::ScriptedWebView2(std::function<void(std::function<void()>)> later)
    : parts_(new Parts{*this, std::move(later), {}, {}}) {}

ScriptedWebView2::~ScriptedWebView2() {
  for (auto& [event, handler] : parts_->handlers) handler->Release();
  delete parts_;
}

platform::win32::EnvironmentSource ScriptedWebView2::source() {
  return [this]() -> std::expected<platform::win32::CreateEnvironment, std::string> {
    return [this](PCWSTR browser_folder, PCWSTR user_folder, ICoreWebView2EnvironmentOptions* options,
                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
      calls.push_back(std::string("CreateCoreWebView2EnvironmentWithOptions(") +
                      (browser_folder == nullptr ? "no browser folder" : "a browser folder") + ")");
      user_data_folder = user_folder != nullptr ? user_folder : L"";
      LPWSTR text = nullptr;
      if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text))) browser_arguments = text;
      CoTaskMemFree(text);
      text = nullptr;
      if (SUCCEEDED(options->get_Language(&text))) language = text;
      CoTaskMemFree(text);
      handler->AddRef();
      Parts& parts = *parts_;
      parts_->later([&parts, handler] {
        const HRESULT result = parts.script.environment_result;
        auto* environment = SUCCEEDED(result) ? new Environment(parts) : nullptr;
        handler->Invoke(result, environment);
        if (environment != nullptr) environment->Release();
        handler->Release();
      });
      return S_OK;
    };
  };
}

bool ScriptedWebView2::pump_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  MSG message{};
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    } else {
      Sleep(1);
    }
  }
  return true;
}

EngineAnswer ScriptedWebView2::request(const EngineRequest& request) {
  EngineAnswer answer;
  auto* handler = parts_->handler<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested");
  if (handler == nullptr) return answer;
  auto* args = new ResourceArgs(request, answer);
  handler->Invoke(nullptr, args);
  if (answer.deferred) pump_until([&answer] { return answer.completed; });
  args->Release();
  return answer;
}

void ScriptedWebView2::message(const std::wstring& source, const std::wstring& text) {
  auto* handler = parts_->handler<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived");
  if (handler == nullptr) return;
  auto* args = new MessageArgs(source, text);
  handler->Invoke(nullptr, args);
  args->Release();
}

void ScriptedWebView2::start_navigation(const std::wstring& uri) {
  auto* handler = parts_->handler<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting");
  if (handler == nullptr) return;
  auto* args = new StartingArgs(uri);
  handler->Invoke(nullptr, args);
  args->Release();
}

void ScriptedWebView2::commit(const std::wstring& uri) {
  parts_->source = uri;
  if (auto* changed = parts_->handler<ICoreWebView2SourceChangedEventHandler>("SourceChanged")) {
    auto* args = new SourceChangedArgs(true);
    changed->Invoke(nullptr, args);
    args->Release();
  }
  if (auto* loading = parts_->handler<ICoreWebView2ContentLoadingEventHandler>("ContentLoading")) {
    auto* args = new ContentLoadingArgs();
    loading->Invoke(nullptr, args);
    args->Release();
  }
}

bool ScriptedWebView2::new_window(const std::wstring& uri, bool& opened) {
  auto* handler = parts_->handler<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested");
  if (handler == nullptr) return false;
  auto* args = new NewWindowArgs(uri);
  handler->Invoke(nullptr, args);
  const bool handled = args->handled;
  opened = args->opened;
  args->Release();
  return handled;
}

IDataObject* make_file_drop(const std::vector<std::wstring>& paths) { return new FileDrop(paths); }

}  // namespace velix::testing
