// The scripted WebView2: in-memory implementations of the SDK's interfaces that record each call of the binding and
// behave as Microsoft's reference text for each interface says. Each behaviour cites its source beside it: "idl" is
// WebView2.idl of the SDK package, ".NET" its lib_manual Microsoft.Web.WebView2.Core.xml, "#N" an open report in
// Microsoft's WebView2Feedback tracker.
#include "scripted_webview2.hpp"

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>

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

// A reference held by a posted task: released when the task is gone, run or not.
template <class T>
std::shared_ptr<T> hold(T* p) {
  if (p == nullptr) return {};
  p->AddRef();
  return std::shared_ptr<T>(p, [](T* held) { held->Release(); });
}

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
  // .NET, CoreWebView2WebResourceRequest.Content: "POST data should be here… <c>null</c> means no content data." And
  // #2943 ("Empty request body for a cross-origin POST request") / #2162: a cross-origin POST's body may come with no
  // stream at all.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    const bool none = request_.content_lost || (request_.body.empty() && !request_.generated_body);
    *content = none ? nullptr : new Stream(request_.body, request_.generated_body, read_);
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

COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source_kind(RequestSource source) {
  // idl, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT: "requested from main page including dedicated
  // workers, iframes and main script for shared workers".
  switch (source) {
    case RequestSource::shared_worker:
      return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER;
    case RequestSource::service_worker:
      return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER;
    default:
      return COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
  }
}

class ResourceArgs final : public Com<ICoreWebView2WebResourceRequestedEventArgs2> {
 public:
  ResourceArgs(const EngineRequest& request, EngineAnswer& answer)
      : request_(new Request(request, answer.body_bytes_read)), source_(request.source), answer_(answer) {}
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
  HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) override {
    *kind = source_kind(source_);
    return S_OK;
  }
  NOT_SCRIPTED(get_Response, ICoreWebView2WebResourceResponse**)

 private:
  bool offers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs) ||
           IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs2);
  }
  Request* request_;
  RequestSource source_;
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
  // idl, ICoreWebView2NavigationStartingEventArgs.Cancel: "The host may set this flag to cancel the navigation. If
  // set, the navigation is not longer present and the content of the current page is intact."
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (cancel == nullptr) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  NOT_SCRIPTED(get_NavigationId, UINT64*)

  /// Whether the navigation goes on no more once every handler returned. idl, same property: "Cancellation of frame
  /// navigation to `srcdoc` is not supported and wil be ignored."
  [[nodiscard]] bool cancelled(bool frame) const { return cancel_ != FALSE && !(frame && uri_ == L"about:srcdoc"); }

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs); }
  std::wstring uri_;
  BOOL cancel_ = FALSE;
};

class ContentLoadingArgs final : public Com<ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(bool error_page) : error_page_(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = error_page_ ? TRUE : FALSE;
    return S_OK;
  }
  NOT_SCRIPTED(get_NavigationId, UINT64*)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2ContentLoadingEventArgs); }
  bool error_page_;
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

class ProcessFailedArgs final : public Com<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2ProcessFailedEventArgs); }
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class AcceleratorArgs final : public Com<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  AcceleratorArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam, COREWEBVIEW2_PHYSICAL_KEY_STATUS status)
      : kind_(kind), key_(key), lparam_(lparam), status_(status) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    *lparam = lparam_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    *status = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    *handled = handled_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled != FALSE;
    return S_OK;
  }
  [[nodiscard]] bool handled() const { return handled_; }

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_ICoreWebView2AcceleratorKeyPressedEventArgs); }
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lparam_;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status_;
  bool handled_ = false;
};

// Dragged data in one clipboard format, in global memory as OLE hands it over: files (CF_HDROP) from another
// program, text (CF_UNICODETEXT) from another program or from the page itself.
class DragData final : public Com<IDataObject> {
 public:
  DragData(CLIPFORMAT format, std::string bytes) : format_(format), bytes_(std::move(bytes)) {}
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format->cfFormat != format_) return DV_E_FORMATETC;
    HGLOBAL memory = GlobalAlloc(GHND, bytes_.size());
    std::copy_n(bytes_.data(), bytes_.size(), static_cast<char*>(GlobalLock(memory)));
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  NOT_SCRIPTED(GetDataHere, FORMATETC*, STGMEDIUM*)
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return format->cfFormat == format_ ? S_OK : DV_E_FORMATETC;
  }
  NOT_SCRIPTED(GetCanonicalFormatEtc, FORMATETC*, FORMATETC*)
  NOT_SCRIPTED(SetData, FORMATETC*, STGMEDIUM*, BOOL)
  NOT_SCRIPTED(EnumFormatEtc, DWORD, IEnumFORMATETC**)
  NOT_SCRIPTED(DAdvise, FORMATETC*, DWORD, IAdviseSink*, DWORD*)
  NOT_SCRIPTED(DUnadvise, DWORD)
  NOT_SCRIPTED(EnumDAdvise, IEnumSTATDATA**)

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_IDataObject); }
  CLIPFORMAT format_;
  std::string bytes_;
};

// The text and its terminating zero, in UTF-16.
IDataObject* make_text_drop(const std::wstring& text) {
  return new DragData(CF_UNICODETEXT,
                      std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t)));
}

const char* kind_name(DragKind kind) {
  switch (kind) {
    case DragKind::files:
      return "files";
    case DragKind::text:
      return "text";
    case DragKind::in_page:
      return "in-page";
  }
  return "?";
}

bool offers_format(IDataObject* data, CLIPFORMAT format) {
  FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return data != nullptr && data->QueryGetData(&wanted) == S_OK;
}

// How OLE keeps a window's registered drop target: the window property RegisterDragDrop sets (under Wine it holds
// the IDropTarget itself, which is what a drag started in this process reaches).
constexpr wchar_t drop_target_property[] = L"OleDropTargetInterface";

constexpr UINT run_posted_message = WM_APP + 0x2B7;
constexpr wchar_t loop_window_class[] = L"Scripted WebView2 Loop";
constexpr wchar_t content_window_class[] = L"Scripted WebView2 Content";

}  // namespace

// Everything the scripted objects share: the test's knobs and record, the engine's state and the handlers the
// binding added to the current web view.
struct ScriptedWebView2::Parts {
  explicit Parts(ScriptedWebView2& owner) : script(owner) {}
  ScriptedWebView2& script;
  HWND loop = nullptr;
  std::deque<std::function<void()>> posted;
  std::wstring source;
  std::map<std::string, IUnknown*> handlers;  // by event name, one reference each
  // The browser process's life: environments made under an older one are dead.
  int generation = 0;
  // The current web view's: a closed one, or one of a browser that died, is dead.
  int view = 0;
  HWND content = nullptr;
  IDropTarget* engine_target = nullptr;
  bool engine_target_readable = false;
  IDataObject* in_page_data = nullptr;
  bool allow_external_drop = true;
  ICoreWebView2Controller* controller = nullptr;                // the current one, not held
  ICoreWebView2* webview = nullptr;                             // the current one, not held
  std::vector<std::wstring> ready_scripts;                      // start-up scripts whose addition completed
  std::optional<std::vector<std::wstring>> navigation_scripts;  // what the started navigation's document gets
  struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    std::uint32_t kinds;
    bool deprecated;
  };
  std::vector<Filter> filters;

  void record(std::string call) { script.calls.push_back(std::move(call)); }
  template <class Handler>
  Handler* handler(const std::string& event) {
    const auto found = handlers.find(event);
    return found == handlers.end() ? nullptr : static_cast<Handler*>(found->second);
  }
  HRESULT add(const std::string& event, IUnknown* handler, EventRegistrationToken* token) {
    record("add_" + event);
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->AddRef();
    if (auto& held = handlers[event]) held->Release();
    handlers[event] = handler;
    token->value = static_cast<std::int64_t>(handlers.size());
    return S_OK;
  }
  void release_handlers() {
    for (auto& [event, held] : handlers) held->Release();
    handlers.clear();
  }
  // A completion or an event of the engine: it arrives from the message loop after the caller returned, as every
  // asynchronous method's completion does (idl: "This method runs asynchronously" / "is applied asynchronously").
  void later(std::function<void()> task) {
    posted.push_back(std::move(task));
    PostMessageW(loop, run_posted_message, 0, 0);
  }
  void run_one() {
    if (posted.empty()) return;
    auto task = std::move(posted.front());
    posted.pop_front();
    task();
  }
  // The engine's windows go with its browser process or with Close.
  void drop_content() {
    if (content != nullptr && IsWindow(content)) DestroyWindow(content);
    content = nullptr;
  }
  void focus_changed(bool got) {
    // idl, ICoreWebView2Controller::add_GotFocus: "`GotFocus` runs when WebView has focus"; add_LostFocus:
    // "`LostFocus` runs when WebView loses focus". Raised from the browser process, so after the change.
    const int at = view;
    later([this, got, at] {
      if (at != view) return;
      script.focus_events.emplace_back(got ? "GotFocus" : "LostFocus");
      if (auto* h = handler<ICoreWebView2FocusChangedEventHandler>(got ? "GotFocus" : "LostFocus")) {
        h->Invoke(controller, nullptr);
      }
    });
  }
  void load_document(const std::wstring& uri, bool error_page) {
    source = uri;
    script.documents.push_back({uri, navigation_scripts.value_or(ready_scripts), error_page});
    navigation_scripts.reset();
    if (auto* changed = handler<ICoreWebView2SourceChangedEventHandler>("SourceChanged")) {
      auto* args = new SourceChangedArgs(true);
      changed->Invoke(webview, args);
      args->Release();
    }
    if (auto* loading = handler<ICoreWebView2ContentLoadingEventHandler>("ContentLoading")) {
      auto* args = new ContentLoadingArgs(error_page);
      loading->Invoke(webview, args);
      args->Release();
    }
  }
};

namespace {

using Parts = ScriptedWebView2::Parts;

LRESULT CALLBACK loop_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_posted_message) {
    if (auto* parts = reinterpret_cast<Parts*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) parts->run_one();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The engine's own window inside the host's: it takes the focus on a click as any browser window does, and tells
// the host when the focus comes and goes.
LRESULT CALLBACK content_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* parts = reinterpret_cast<Parts*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (parts != nullptr) {
    switch (message) {
      case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
      case WM_SETFOCUS:
        parts->focus_changed(true);
        return 0;
      case WM_KILLFOCUS:
        parts->focus_changed(false);
        return 0;
      case WM_DESTROY:
        RevokeDragDrop(hwnd);
        if (GetFocus() == hwnd) parts->focus_changed(false);
        if (parts->content == hwnd) parts->content = nullptr;
        break;
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The engine's own drop target on its window: what Chromium does with a drag over the page.
class EngineDropTarget final : public Com<IDropTarget> {
 public:
  explicit EngineDropTarget(Parts& parts) : parts_(parts) {}
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    kind_ = data == parts_.in_page_data     ? DragKind::in_page
            : offers_format(data, CF_HDROP) ? DragKind::files
                                            : DragKind::text;
    // idl, ICoreWebView2Controller4::put_AllowExternalDrop: "dragging objects from outside the bounds of webview2
    // and dropping into webview2 is allowed or disallowed" — every kind from outside, files and text alike; a drag
    // that started in the page is not an external one.
    const bool allowed = kind_ == DragKind::in_page || parts_.allow_external_drop;
    // Dropped files are opened by the engine, text goes into the editable element under the pointer, and an
    // in-page drag is the page's own (its drop zone takes it as a move).
    effect_ = !allowed ? DROPEFFECT_NONE : kind_ == DragKind::in_page ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    if (effect != nullptr) *effect &= effect_;
    parts_.script.engine_drops.push_back(std::string("DragEnter(") + kind_name(kind_) + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    if (effect != nullptr) *effect &= effect_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    parts_.script.engine_drops.push_back(std::string("DragLeave(") + kind_name(kind_) + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    if (effect != nullptr) *effect &= effect_;
    parts_.script.engine_drops.push_back(std::string("Drop(") + kind_name(kind_) + ")");
    return S_OK;
  }

 private:
  bool offers(REFIID iid) const override { return IsEqualIID(iid, IID_IDropTarget); }
  Parts& parts_;
  DragKind kind_ = DragKind::text;
  DWORD effect_ = DROPEFFECT_NONE;
};

// What a method of a closed web view, or of one whose browser process is gone, fails with (idl,
// COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: "The WebView automatically moves to the Closed state";
// ICoreWebView2Controller::Close: "After running `Close`, most methods will fail").
const HRESULT closed_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// idl, AddWebResourceRequestedFilter: "a glob style wildcard string in which a `*` matches zero or more characters
// and a `?` matches exactly one character. These wildcard characters can be escaped using a backslash".
bool glob_matches(std::wstring_view glob, std::wstring_view text) {
  if (glob.empty()) return text.empty();
  if (glob[0] == L'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_matches(glob.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  if (glob[0] == L'\\' && glob.size() > 1) {
    return glob[1] == text[0] && glob_matches(glob.substr(2), text.substr(1));
  }
  return (glob[0] == L'?' || glob[0] == text[0]) && glob_matches(glob.substr(1), text.substr(1));
}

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

class WebView final : public Com<ICoreWebView2_22> {
 public:
  explicit WebView(Parts& parts) : parts_(parts), view_(parts.view) {}
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    parts_.record("get_Settings");
    if (dead()) return closed_state;
    *settings = new Settings(parts_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    if (dead()) return closed_state;
    *uri = engine_copy(parts_.source);
    return S_OK;
  }
  // The navigation starts now; its document is created later (commit). Only the start-up scripts whose addition
  // had completed by then run in it: idl, AddScriptToExecuteOnDocumentCreated: "This method runs asynchronously,
  // and you must wait for the completion handler to finish before the injected script is ready to run."
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    parts_.record("Navigate(" + narrow(uri) + ")");
    if (dead()) return closed_state;
    parts_.navigation_scripts = parts_.ready_scripts;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    parts_.record("Reload");
    if (dead()) return closed_state;
    parts_.navigation_scripts = parts_.ready_scripts;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    parts_.record("AddScriptToExecuteOnDocumentCreated");
    if (dead()) return closed_state;
    parts_.script.document_scripts.emplace_back(script);
    // idl: "When this method completes, the `Invoke` method of the handler is run with the `id` of the injected
    // script" — later, from the message loop; the script is ready from then on.
    auto held = hold(handler);
    const std::wstring text = script;
    const std::wstring id = std::to_wstring(parts_.script.document_scripts.size());
    Parts& parts = parts_;
    const int at = view_;
    parts_.later([&parts, held, text, id, at] {
      if (at != parts.view) return;
      parts.ready_scripts.push_back(text);
      if (held) held->Invoke(S_OK, id.c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (dead()) return closed_state;
    parts_.script.executed_scripts.emplace_back(script);
    // idl, ExecuteScript: "This method is applied asynchronously"; the handler gets the outcome, which may be a
    // failure (the document went away, the script could not run).
    auto held = hold(handler);
    Parts& parts = parts_;
    parts_.later([&parts, held] {
      if (held) held->Invoke(parts.script.execute_script_result, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    parts_.record("AddWebResourceRequestedFilter(" + narrow(uri) + "," + std::to_string(context) + ")");
    if (dead()) return closed_state;
    // idl: "It will cause the WebResourceRequested event to fire only for the main frame and its same-origin
    // iframes."
    parts_.filters.push_back({uri != nullptr ? uri : L"", context, 0, true});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilterWithRequestSourceKinds(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                                                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    parts_.record("AddWebResourceRequestedFilterWithRequestSourceKinds(" + narrow(uri) + "," + std::to_string(context) +
                  "," + std::to_string(static_cast<std::uint32_t>(kinds)) + ")");
    if (dead()) return closed_state;
    // idl: "API returns `E_INVALIDARG` if `requestSourceKinds` equals to zero."
    if (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) return E_INVALIDARG;
    parts_.filters.push_back({uri != nullptr ? uri : L"", context, static_cast<std::uint32_t>(kinds), false});
    return S_OK;
  }
#define SCRIPTED_EVENT(name, Handler)                                                              \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    if (dead()) return closed_state;                                                               \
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
  // The newer interfaces up to ICoreWebView2_22, offered whole where the runtime has them; only the filter with
  // source kinds is scripted.
  // ICoreWebView2_2
  NOT_SCRIPTED(add_WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_WebResourceResponseReceived, EventRegistrationToken)
  NOT_SCRIPTED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
  NOT_SCRIPTED(add_DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_DOMContentLoaded, EventRegistrationToken)
  NOT_SCRIPTED(get_CookieManager, ICoreWebView2CookieManager**)
  NOT_SCRIPTED(get_Environment, ICoreWebView2Environment**)
  // ICoreWebView2_3
  NOT_SCRIPTED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
  NOT_SCRIPTED(Resume, )
  NOT_SCRIPTED(get_IsSuspended, BOOL*)
  NOT_SCRIPTED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
  NOT_SCRIPTED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  // ICoreWebView2_4
  NOT_SCRIPTED(add_FrameCreated, ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_FrameCreated, EventRegistrationToken)
  NOT_SCRIPTED(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_DownloadStarting, EventRegistrationToken)
  // ICoreWebView2_5
  NOT_SCRIPTED(add_ClientCertificateRequested, ICoreWebView2ClientCertificateRequestedEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_ClientCertificateRequested, EventRegistrationToken)
  // ICoreWebView2_6
  NOT_SCRIPTED(OpenTaskManagerWindow, )
  // ICoreWebView2_7
  NOT_SCRIPTED(PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfCompletedHandler*)
  // ICoreWebView2_8
  NOT_SCRIPTED(add_IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_IsMutedChanged, EventRegistrationToken)
  NOT_SCRIPTED(get_IsMuted, BOOL*)
  NOT_SCRIPTED(put_IsMuted, BOOL)
  NOT_SCRIPTED(add_IsDocumentPlayingAudioChanged, ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_IsDocumentPlayingAudioChanged, EventRegistrationToken)
  NOT_SCRIPTED(get_IsDocumentPlayingAudio, BOOL*)
  // ICoreWebView2_9
  NOT_SCRIPTED(add_IsDefaultDownloadDialogOpenChanged, ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_IsDefaultDownloadDialogOpenChanged, EventRegistrationToken)
  NOT_SCRIPTED(get_IsDefaultDownloadDialogOpen, BOOL*)
  NOT_SCRIPTED(OpenDefaultDownloadDialog, )
  NOT_SCRIPTED(CloseDefaultDownloadDialog, )
  NOT_SCRIPTED(get_DefaultDownloadDialogCornerAlignment, COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
  NOT_SCRIPTED(put_DefaultDownloadDialogCornerAlignment, COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
  NOT_SCRIPTED(get_DefaultDownloadDialogMargin, POINT*)
  NOT_SCRIPTED(put_DefaultDownloadDialogMargin, POINT)
  // ICoreWebView2_10
  NOT_SCRIPTED(add_BasicAuthenticationRequested, ICoreWebView2BasicAuthenticationRequestedEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_BasicAuthenticationRequested, EventRegistrationToken)
  // ICoreWebView2_11
  NOT_SCRIPTED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR,
               ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  NOT_SCRIPTED(add_ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_ContextMenuRequested, EventRegistrationToken)
  // ICoreWebView2_12
  NOT_SCRIPTED(add_StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_StatusBarTextChanged, EventRegistrationToken)
  NOT_SCRIPTED(get_StatusBarText, LPWSTR*)
  // ICoreWebView2_13
  NOT_SCRIPTED(get_Profile, ICoreWebView2Profile**)
  // ICoreWebView2_14
  NOT_SCRIPTED(add_ServerCertificateErrorDetected, ICoreWebView2ServerCertificateErrorDetectedEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_ServerCertificateErrorDetected, EventRegistrationToken)
  NOT_SCRIPTED(ClearServerCertificateErrorActions, ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*)
  // ICoreWebView2_15
  NOT_SCRIPTED(add_FaviconChanged, ICoreWebView2FaviconChangedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_FaviconChanged, EventRegistrationToken)
  NOT_SCRIPTED(get_FaviconUri, LPWSTR*)
  NOT_SCRIPTED(GetFavicon, COREWEBVIEW2_FAVICON_IMAGE_FORMAT, ICoreWebView2GetFaviconCompletedHandler*)
  // ICoreWebView2_16
  NOT_SCRIPTED(Print, ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*)
  NOT_SCRIPTED(ShowPrintUI, COREWEBVIEW2_PRINT_DIALOG_KIND)
  NOT_SCRIPTED(PrintToPdfStream, ICoreWebView2PrintSettings*, ICoreWebView2PrintToPdfStreamCompletedHandler*)
  // ICoreWebView2_17
  NOT_SCRIPTED(PostSharedBufferToScript, ICoreWebView2SharedBuffer*, COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR)
  // ICoreWebView2_18
  NOT_SCRIPTED(add_LaunchingExternalUriScheme, ICoreWebView2LaunchingExternalUriSchemeEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_LaunchingExternalUriScheme, EventRegistrationToken)
  // ICoreWebView2_19
  NOT_SCRIPTED(get_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*)
  NOT_SCRIPTED(put_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL)
  // ICoreWebView2_20
  NOT_SCRIPTED(get_FrameId, UINT32*)
  // ICoreWebView2_21
  NOT_SCRIPTED(ExecuteScriptWithResult, LPCWSTR, ICoreWebView2ExecuteScriptWithResultCompletedHandler*)
  // ICoreWebView2_22
  NOT_SCRIPTED(RemoveWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
               COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS)

 private:
  bool offers(REFIID iid) const override {
    if (IsEqualIID(iid, IID_ICoreWebView2)) return true;
    if (parts_.script.webview_version < 22) return false;
    const IID* newer[] = {
        &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
        &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
        &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13,
        &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
        &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
        &IID_ICoreWebView2_22,
    };
    return std::ranges::any_of(newer, [&iid](const IID* offered) { return IsEqualIID(iid, *offered) != FALSE; });
  }
  [[nodiscard]] bool dead() const { return view_ != parts_.view; }
  Parts& parts_;
  int view_;
};

class Controller final : public Com<ICoreWebView2Controller4> {
 public:
  Controller(Parts& parts, HWND parent)
      : parts_(parts), view_(parts.view), parent_(parent), content_(parts.content), webview_(new WebView(parts)) {
    parts_.controller = this;
    parts_.webview = webview_;
  }
  ~Controller() override {
    if (parts_.controller == this) parts_.controller = nullptr;
    if (parts_.webview == webview_) parts_.webview = nullptr;
    webview_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    parts_.record("get_CoreWebView2");
    if (dead()) return closed_state;
    webview_->AddRef();
    *webview = webview_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    parts_.record("put_Bounds(" + std::to_string(bounds.right - bounds.left) + "x" +
                  std::to_string(bounds.bottom - bounds.top) + ")");
    if (dead()) return closed_state;
    if (parts_.content != nullptr) {
      MoveWindow(parts_.content, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    parts_.record(std::string("put_IsVisible(") + (visible ? "true" : "false") + ")");
    if (dead()) return closed_state;
    if (parts_.content != nullptr) ShowWindow(parts_.content, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  // idl, Close: "Closes the WebView and cleans up the underlying browser instance… the WebView releases the
  // associated references to any associated event handlers when `Close` is run."
  HRESULT STDMETHODCALLTYPE Close() override {
    parts_.record("Close");
    if (dead()) return S_OK;
    ++parts_.view;
    parts_.release_handlers();
    if (IsWindow(content_)) DestroyWindow(content_);
    return S_OK;
  }
  // idl, MoveFocus: "Moves focus into WebView.  WebView gets focus and focus is set to correspondent element in the
  // page hosted in the WebView." Nothing else gives it the focus but the user's click or Tab ("WebView changes
  // focus through user interaction including selecting into a WebView or Tab into it").
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    const char* names[] = {"programmatic", "next", "previous"};
    parts_.record(std::string("MoveFocus(") + (reason <= 2 ? names[reason] : "?") + ")");
    if (dead()) return closed_state;
    if (parts_.content != nullptr) SetFocus(parts_.content);
    return S_OK;
  }
#define SCRIPTED_EVENT(name, Handler)                                                              \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* handler, EventRegistrationToken* token) override { \
    if (dead()) return closed_state;                                                               \
    return parts_.add(#name, handler, token);                                                      \
  }                                                                                                \
  NOT_SCRIPTED(remove_##name, EventRegistrationToken)
  SCRIPTED_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  SCRIPTED_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  SCRIPTED_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  SCRIPTED_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
#undef SCRIPTED_EVENT
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    if (dead()) return closed_state;
    *parent = parent_;
    return S_OK;
  }
  // idl: "tells WebView that the main WebView parent (or any ancestor) `HWND` moved.  This is needed for
  // accessibility and certain dialogs in WebView to work correctly." The engine learns of a move only so.
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    parts_.record("NotifyParentWindowPositionChanged");
    return dead() ? closed_state : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) override {
    if (dead()) return closed_state;
    *value = parts_.allow_external_drop ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override {
    parts_.record(std::string("put_AllowExternalDrop(") + (value ? "true" : "false") + ")");
    if (dead()) return closed_state;
    parts_.allow_external_drop = value != FALSE;
    return S_OK;
  }
  NOT_SCRIPTED(get_IsVisible, BOOL*)
  NOT_SCRIPTED(get_Bounds, RECT*)
  NOT_SCRIPTED(get_ZoomFactor, double*)
  NOT_SCRIPTED(put_ZoomFactor, double)
  NOT_SCRIPTED(add_ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*)
  NOT_SCRIPTED(remove_ZoomFactorChanged, EventRegistrationToken)
  NOT_SCRIPTED(SetBoundsAndZoomFactor, RECT, double)
  NOT_SCRIPTED(put_ParentWindow, HWND)
  // ICoreWebView2Controller2
  NOT_SCRIPTED(get_DefaultBackgroundColor, COREWEBVIEW2_COLOR*)
  NOT_SCRIPTED(put_DefaultBackgroundColor, COREWEBVIEW2_COLOR)
  // ICoreWebView2Controller3
  NOT_SCRIPTED(get_RasterizationScale, double*)
  NOT_SCRIPTED(put_RasterizationScale, double)
  NOT_SCRIPTED(get_ShouldDetectMonitorScaleChanges, BOOL*)
  NOT_SCRIPTED(put_ShouldDetectMonitorScaleChanges, BOOL)
  NOT_SCRIPTED(add_RasterizationScaleChanged, ICoreWebView2RasterizationScaleChangedEventHandler*,
               EventRegistrationToken*)
  NOT_SCRIPTED(remove_RasterizationScaleChanged, EventRegistrationToken)
  NOT_SCRIPTED(get_BoundsMode, COREWEBVIEW2_BOUNDS_MODE*)
  NOT_SCRIPTED(put_BoundsMode, COREWEBVIEW2_BOUNDS_MODE)

 private:
  bool offers(REFIID iid) const override {
    if (IsEqualIID(iid, IID_ICoreWebView2Controller)) return true;
    return parts_.script.controller4 &&
           (IsEqualIID(iid, IID_ICoreWebView2Controller2) || IsEqualIID(iid, IID_ICoreWebView2Controller3) ||
            IsEqualIID(iid, IID_ICoreWebView2Controller4));
  }
  [[nodiscard]] bool dead() const { return view_ != parts_.view; }
  Parts& parts_;
  int view_;
  HWND parent_;
  HWND content_;  // the window this controller's view added
  WebView* webview_;
};

class Environment final : public Com<ICoreWebView2Environment> {
 public:
  explicit Environment(Parts& parts) : parts_(parts), generation_(parts.generation) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    wchar_t name[64] = {};
    GetClassNameW(parent, name, 64);
    parts_.record("CreateCoreWebView2Controller(" + narrow(name) + ")");
    // idl: "The WebView adds a child window to the provided window before this function returns." Its windows take
    // drags themselves ("WebView2's default drag behavior is to synchronously call DoDragDrop", idl,
    // add_DragStarting; a drop from outside is the engine's too unless AllowExternalDrop is off). In the runtime
    // part of that window tree belongs to the browser process; here it is all the test's own.
    if (generation_ == parts_.generation && IsWindow(parent)) {
      parts_.drop_content();
      RECT client{};
      GetClientRect(parent, &client);
      parts_.content = CreateWindowExW(0, content_window_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                       client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
      SetWindowLongPtrW(parts_.content, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&parts_));
      RegisterDragDrop(parts_.content, parts_.engine_target);
      parts_.engine_target_readable = GetPropW(parts_.content, drop_target_property) == parts_.engine_target;
    }
    // idl: "Asynchronously create a new WebView." The controller comes to the handler from the loop.
    auto held = hold(handler);
    Parts& parts = parts_;
    const int at = generation_;
    parts_.later([&parts, held, parent, at] {
      // idl, CreateCoreWebView2Controller: "it is recommended that the app restarts from creating a new WebView2
      // Environment" — one whose browser process is gone makes no more controllers.
      if (at != parts.generation) {
        held->Invoke(E_FAIL, nullptr);
        return;
      }
      // idl: "The creation will fail with `E_ABORT` if `parentWindow` is destroyed before the creation is finished."
      if (!IsWindow(parent)) {
        parts.drop_content();
        held->Invoke(E_ABORT, nullptr);
        return;
      }
      ++parts.view;
      parts.release_handlers();
      parts.ready_scripts.clear();
      parts.navigation_scripts.reset();
      parts.filters.clear();
      parts.allow_external_drop = true;  // idl, put_AllowExternalDrop: "The default value is TRUE."
      ++parts.script.controllers_created;
      auto* controller = new Controller(parts, parent);
      held->Invoke(S_OK, controller);
      controller->Release();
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
  int generation_;
};

// The request headers a page's fetch has to ask a preflight for (Fetch standard, "CORS-unsafe request-header
// names"): lower-cased, sorted, every header but the CORS-safelisted ones and the browser's own Origin.
std::wstring unsafe_header_names(const std::vector<std::pair<std::wstring, std::wstring>>& headers) {
  std::vector<std::wstring> names;
  for (const auto& [name, value] : headers) {
    std::wstring lower = name;
    for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    std::wstring lower_value = value;
    for (auto& c : lower_value) c = static_cast<wchar_t>(std::towlower(c));
    if (lower == L"origin" || lower == L"accept" || lower == L"accept-language" || lower == L"content-language")
      continue;
    if (lower == L"content-type" && (lower_value == L"text/plain" || lower_value == L"multipart/form-data" ||
                                     lower_value == L"application/x-www-form-urlencoded"))
      continue;
    names.push_back(lower);
  }
  std::ranges::sort(names);
  std::wstring out;
  for (const auto& name : names) out += (out.empty() ? L"" : L",") + name;
  return out;
}

std::vector<std::wstring> header_list(const std::wstring& value) {
  std::vector<std::wstring> items;
  std::wstring item;
  for (const wchar_t c : value + L",") {
    if (c == L',') {
      while (!item.empty() && item.back() == L' ') item.pop_back();
      for (auto& ch : item) ch = static_cast<wchar_t>(std::towlower(ch));
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else if (!(item.empty() && c == L' ')) {
      item += c;
    }
  }
  return items;
}

}  // namespace

std::optional<std::wstring> EngineAnswer::header(std::wstring_view name) const {
  std::size_t at = 0;
  while (at < headers.size()) {
    std::size_t end = headers.find(L'\n', at);
    if (end == std::wstring::npos) end = headers.size();
    std::wstring_view line(headers.data() + at, end - at);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    const std::size_t colon = line.find(L':');
    if (colon != std::wstring_view::npos && colon == name.size() &&
        _wcsnicmp(line.data(), name.data(), name.size()) == 0) {
      std::wstring_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == L' ') value.remove_prefix(1);
      return std::wstring(value);
    }
    at = end + 1;
  }
  return std::nullopt;
}

ScriptedWebView2::ScriptedWebView2() : parts_(new Parts(*this)) {
  // The engine's windows take part in OLE drag and drop.
  OleInitialize(nullptr);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const auto& [name, proc] :
       {std::pair{loop_window_class, &loop_window_proc}, std::pair{content_window_class, &content_window_proc}}) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = name;
    RegisterClassExW(&window_class);
  }
  parts_->loop = CreateWindowExW(0, loop_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  SetWindowLongPtrW(parts_->loop, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(parts_));
  parts_->engine_target = new EngineDropTarget(*parts_);
}

ScriptedWebView2::~ScriptedWebView2() {
  parts_->release_handlers();
  parts_->posted.clear();
  parts_->drop_content();
  DestroyWindow(parts_->loop);
  parts_->engine_target->Release();
  delete parts_;
  OleUninitialize();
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
      ++environments_created;
      // Created asynchronously (.NET, CoreWebView2Environment.CreateAsync): the handler runs from the loop.
      auto held = hold(handler);
      Parts& parts = *parts_;
      parts_->later([&parts, held] {
        const HRESULT result = parts.script.environment_result;
        auto* environment = SUCCEEDED(result) ? new Environment(parts) : nullptr;
        held->Invoke(result, environment);
        if (environment != nullptr) environment->Release();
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

void ScriptedWebView2::settle() {
  pump_until([this] { return parts_->posted.empty(); });
}

EngineAnswer ScriptedWebView2::request(const EngineRequest& request) {
  EngineAnswer answer;
  // Raised only for a request some filter covers (idl, add_WebResourceRequested: "At least one filter must be added
  // for the event to run"); the deprecated filter covers the main frame and its same-origin frames only.
  const std::uint32_t kind = source_kind(request.source);
  const bool covered = std::ranges::any_of(parts_->filters, [&](const Parts::Filter& filter) {
    if (!glob_matches(filter.uri, request.uri)) return false;
    if (filter.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && filter.context != request.context) return false;
    if (filter.deprecated) {
      return request.source == RequestSource::main_frame || request.source == RequestSource::same_origin_frame;
    }
    return (filter.kinds & kind) != 0;
  });
  auto* handler = parts_->handler<ICoreWebView2WebResourceRequestedEventHandler>("WebResourceRequested");
  if (!covered || handler == nullptr) return answer;
  answer.raised = true;
  auto* args = new ResourceArgs(request, answer);
  handler->Invoke(parts_->webview, args);
  if (answer.deferred) pump_until([&answer] { return answer.completed; });
  args->Release();
  return answer;
}

CorsExchange ScriptedWebView2::cross_origin_post(EngineRequest post) {
  // A POST with headers beyond the CORS-safelisted ones is preflighted (Fetch standard, "CORS-preflight request"),
  // and the preflight reaches the host's WebResourceRequested first like any request to a filtered address.
  CorsExchange exchange;
  std::wstring origin;
  for (const auto& [name, value] : post.headers) {
    if (_wcsicmp(name.c_str(), L"Origin") == 0) origin = value;
  }
  EngineRequest preflight;
  preflight.method = L"OPTIONS";
  preflight.uri = post.uri;
  preflight.source = post.source;
  preflight.context = post.context;
  preflight.headers = {{L"Origin", origin},
                       {L"Access-Control-Request-Method", L"POST"},
                       {L"Access-Control-Request-Headers", unsafe_header_names(post.headers)}};
  exchange.preflight = request(preflight);
  const EngineAnswer& answer = exchange.preflight;
  // Fetch standard, "CORS check" and "CORS-preflight fetch": an ok status, the origin allowed, and every requested
  // header listed (POST itself is a CORS-safelisted method).
  if (!answer.answered) {
    exchange.refusal = "the preflight was not answered";
    return exchange;
  }
  if (answer.status < 200 || answer.status > 299) {
    exchange.refusal = "the preflight's status is " + std::to_string(answer.status);
    return exchange;
  }
  const auto allowed_origin = answer.header(L"Access-Control-Allow-Origin");
  if (!allowed_origin || (*allowed_origin != L"*" && *allowed_origin != origin)) {
    exchange.refusal = "the preflight does not allow the origin";
    return exchange;
  }
  const auto allowed_headers = header_list(answer.header(L"Access-Control-Allow-Headers").value_or(L""));
  for (const auto& wanted : header_list(unsafe_header_names(post.headers))) {
    if (std::ranges::find(allowed_headers, wanted) == allowed_headers.end() &&
        std::ranges::find(allowed_headers, std::wstring(L"*")) == allowed_headers.end()) {
      exchange.refusal = "the preflight does not allow the header " + narrow(wanted);
      return exchange;
    }
  }
  // #2943 (open): "Empty request body for a cross-origin POST request" — get_Content gives no stream.
  post.content_lost = post.content_lost || lose_cross_origin_post_bodies;
  exchange.post = request(post);
  return exchange;
}

void ScriptedWebView2::message(const std::wstring& source, const std::wstring& text) {
  auto* handler = parts_->handler<ICoreWebView2WebMessageReceivedEventHandler>("WebMessageReceived");
  if (handler == nullptr) return;
  auto* args = new MessageArgs(source, text);
  handler->Invoke(parts_->webview, args);
  args->Release();
}

bool ScriptedWebView2::start_navigation(const std::wstring& uri) {
  auto* handler = parts_->handler<ICoreWebView2NavigationStartingEventHandler>("NavigationStarting");
  parts_->navigation_scripts = parts_->ready_scripts;
  if (handler == nullptr) return false;
  auto* args = new StartingArgs(uri);
  handler->Invoke(parts_->webview, args);
  const bool cancelled = args->cancelled(false);
  args->Release();
  return cancelled;
}

bool ScriptedWebView2::start_frame_navigation(const std::wstring& uri) {
  // idl, add_FrameNavigationStarting: "triggers when a child frame in the WebView requests permission to navigate to
  // a different URI", with the same handler and args type as NavigationStarting, sent by the web view itself. It
  // never reaches the NavigationStarting handlers ("`NavigationStarting` runs when the WebView main frame is
  // requesting permission to navigate"), and the top-level document stays as it is whatever the frame does.
  auto* handler = parts_->handler<ICoreWebView2NavigationStartingEventHandler>("FrameNavigationStarting");
  if (handler == nullptr) return false;
  auto* args = new StartingArgs(uri);
  handler->Invoke(parts_->webview, args);
  const bool cancelled = args->cancelled(true);
  args->Release();
  return cancelled;
}

void ScriptedWebView2::commit(const std::wstring& uri) { parts_->load_document(uri, false); }

bool ScriptedWebView2::new_window(const std::wstring& uri, bool& opened) {
  auto* handler = parts_->handler<ICoreWebView2NewWindowRequestedEventHandler>("NewWindowRequested");
  if (handler == nullptr) return false;
  auto* args = new NewWindowArgs(uri);
  handler->Invoke(parts_->webview, args);
  const bool handled = args->handled;
  opened = args->opened;
  args->Release();
  return handled;
}

HWND ScriptedWebView2::content_window() const { return parts_->content; }

void ScriptedWebView2::click() {
  if (parts_->content == nullptr) return;
  SendMessageW(parts_->content, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(parts_->content, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
}

bool ScriptedWebView2::has_focus() const { return parts_->content != nullptr && GetFocus() == parts_->content; }

KeyRoute ScriptedWebView2::press(const KeyPress& key) {
  const UINT scan = MapVirtualKeyW(key.key, MAPVK_VK_TO_VSC);
  const auto lparam = [&](bool up) {
    LPARAM value = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (key.alt) value |= LPARAM{1} << 29;
    if (up) value |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    return value;
  };
  // The modifiers held while the key's messages are handled.
  BYTE saved[256] = {};
  GetKeyboardState(saved);
  BYTE held[256];
  std::copy_n(saved, 256, held);
  const auto hold_key = [&held](int vk, bool down) { held[vk] = down ? 0x80 : 0; };
  hold_key(VK_CONTROL, key.control);
  hold_key(VK_LCONTROL, key.control);
  hold_key(VK_SHIFT, key.shift);
  hold_key(VK_LSHIFT, key.shift);
  hold_key(VK_MENU, key.alt);
  hold_key(VK_LMENU, key.alt);
  if (!has_focus()) {
    // Focus in the host: the system queues the key to the focused window of the host's thread, for its loop.
    HWND target = GetFocus() != nullptr ? GetFocus() : GetActiveWindow();
    SetKeyboardState(held);
    PostMessageW(target, key.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key.key, lparam(false));
    PostMessageW(target, key.alt ? WM_SYSKEYUP : WM_KEYUP, key.key, lparam(true));
    std::vector<BYTE> restore(saved, saved + 256);
    parts_->later([restore] { SetKeyboardState(const_cast<BYTE*>(restore.data())); });
    return KeyRoute::host_loop;
  }
  // Focus in the web view: the key goes to the engine's windows, never to the host's queue. idl,
  // add_AcceleratorKeyPressed: "runs when an accelerator key or key combo is pressed or released while the WebView
  // is focused. A key is considered an accelerator if either of the following conditions are true. Ctrl or Alt is
  // currently being held. The pressed key does not map to a character. A few specific keys are never considered
  // accelerators, such as Shift. The `Escape` key is always considered an accelerator."
  const bool modifier_key = key.key == VK_SHIFT || key.key == VK_CONTROL || key.key == VK_MENU;
  const bool accelerator = !modifier_key && (key.control || key.alt || key.key == VK_ESCAPE ||
                                             MapVirtualKeyW(key.key, MAPVK_VK_TO_CHAR) == 0);
  auto* handler = parts_->handler<ICoreWebView2AcceleratorKeyPressedEventHandler>("AcceleratorKeyPressed");
  bool handled = false;
  if (accelerator && handler != nullptr) {
    // "In windowed mode, the event handler is run synchronously", while the modifiers are held.
    hold_key(static_cast<int>(key.key), true);
    SetKeyboardState(held);
    for (const bool up : {false, true}) {
      const auto kind =
          key.alt ? (up ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
                  : (up ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN);
      const COREWEBVIEW2_PHYSICAL_KEY_STATUS status{
          1, scan, FALSE, key.alt ? TRUE : FALSE, up ? TRUE : FALSE, up ? TRUE : FALSE};
      if (up) {
        hold_key(static_cast<int>(key.key), false);
        SetKeyboardState(held);
      }
      auto* args = new AcceleratorArgs(kind, key.key, static_cast<INT>(lparam(up)), status);
      handler->Invoke(parts_->controller, args);
      if (!up) handled = args->handled();
      args->Release();
    }
    SetKeyboardState(saved);
  }
  if (handled) return KeyRoute::accelerator_handled;
  // Not handled: the page gets it, and then the browser's own defaults.
  page_keys.push_back(key.key);
  return KeyRoute::page;
}

DragOutcome ScriptedWebView2::drag(DragKind kind, POINT at) {
  DragOutcome outcome;
  if (parts_->content == nullptr || !parts_->engine_target_readable) return outcome;
  POINT screen = at;
  ClientToScreen(parts_->content, &screen);
  // The system hands a drag to the target registered on the window under the pointer, or on its nearest parent
  // that has one (RegisterDragDrop, DoDragDrop).
  HWND under = GetAncestor(parts_->content, GA_ROOT);
  while (true) {
    POINT local = screen;
    ScreenToClient(under, &local);
    HWND child = ChildWindowFromPointEx(under, local, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    if (child == nullptr || child == under) break;
    under = child;
  }
  IDropTarget* target = nullptr;
  for (HWND window = under; window != nullptr && target == nullptr; window = GetParent(window)) {
    target = static_cast<IDropTarget*>(GetPropW(window, drop_target_property));
  }
  if (target == nullptr) return outcome;
  outcome.target_found = true;
  IDataObject* data = kind == DragKind::files  ? make_file_drop({L"C:\\drop\\dragged.txt"})
                      : kind == DragKind::text ? make_text_drop(L"dragged text")
                                               : make_text_drop(L"a dragged element");
  if (kind == DragKind::in_page) parts_->in_page_data = data;
  // What sources offer: the file manager copy, move or link; a text source and the page copy or move.
  const DWORD offered =
      kind == DragKind::files ? DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK : DROPEFFECT_COPY | DROPEFFECT_MOVE;
  const POINTL point{screen.x, screen.y};
  DWORD effect = offered;
  target->AddRef();
  target->DragEnter(data, MK_LBUTTON, point, &effect);
  outcome.enter_effect = effect;
  effect = offered;
  target->DragOver(MK_LBUTTON, point, &effect);
  // DoDragDrop: the drop happens where the last DragOver accepted it, else the target is left.
  if (effect != DROPEFFECT_NONE) {
    effect = offered;
    target->Drop(data, 0, point, &effect);
    outcome.drop_effect = effect;
  } else {
    target->DragLeave();
  }
  target->Release();
  parts_->in_page_data = nullptr;
  data->Release();
  return outcome;
}

void ScriptedWebView2::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto* handler = parts_->handler<ICoreWebView2ProcessFailedEventHandler>("ProcessFailed");
  if (handler != nullptr) handler->AddRef();
  ICoreWebView2* sender = parts_->webview;
  if (sender != nullptr) sender->AddRef();
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    // idl: "Indicates that the browser process ended unexpectedly.  The WebView automatically moves to the Closed
    // state.  The app has to recreate a new WebView to recover from this failure." Its windows go with it, and so
    // does every environment made on it (a new one is needed, see CreateCoreWebView2Controller).
    ++parts_->generation;
    ++parts_->view;
    parts_->drop_content();
  }
  const int failed_view = parts_->view;
  if (handler != nullptr) {
    auto* args = new ProcessFailedArgs(kind);
    handler->Invoke(sender, args);
    args->Release();
    handler->Release();
  }
  if (sender != nullptr) sender->Release();
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // Closed: "the WebView releases the associated references to any associated event handlers" (idl, Close);
      // a view made since keeps its own.
      if (parts_->view == failed_view) parts_->release_handlers();
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      // idl: "Any subframes in the WebView will be gone too.  A new render process is created automatically and
      // navigated to an error page. You can use the `Reload` method to try to recover from this failure."
      Parts& parts = *parts_;
      parts_->later([&parts, failed_view] {
        if (failed_view == parts.view) parts.load_document(parts.source, true);
      });
      break;
    }
    default:
      // Unresponsive: "The `ProcessFailed` event will continue to be raised every few seconds until the renderer
      // process has become responsive again" (one call is one of those). A frame's renderer: "The process exit does
      // not affect the top-level document". Utility, GPU and sandbox helper: "The failed process is recreated
      // automatically. Your application does **not** need to handle recovery for this event".
      break;
  }
}

// A DROPFILES header, then each path and a terminating empty one, in UTF-16.
IDataObject* make_file_drop(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (const auto& path : paths) list += path + L'\0';
  list += L'\0';
  DROPFILES header{};
  header.pFiles = sizeof(DROPFILES);
  header.fWide = TRUE;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(wchar_t));
  return new DragData(CF_HDROP, std::move(bytes));
}

}  // namespace velix::testing
