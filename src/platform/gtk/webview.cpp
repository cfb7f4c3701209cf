// One WebKitWebView filling a window: page scripts, settings, page messages, navigation and file drops.
#include "platform/gtk/webview.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <array>
#include <chrono>
#include <string_view>
#include <vector>

#include "platform/gtk/errors.hpp"
#include "platform/gtk/ipc_script.hpp"
#include "platform/gtk/startup_trace_hooks.hpp"
#include "platform/gtk/x11_geometry.hpp"
#include "support/payload.hpp"
#include "webview/browser_rules.hpp"

namespace velix::platform::gtk {

namespace detail {

constexpr const char* owner_key = "velix-webview-host";
// The channel of the bridge's own scripts, and the one that relays `window.ipc.postMessage`, answered by script.
constexpr const char* message_handler = "ipc";
constexpr const char* relay_handler = "ipc_relay";
// The DOM event by which `window.ipc` offers its port, for the text it relays, to the channel's world.
constexpr std::string_view relay_event = R"("velix-ipc-message-port")";

// `world` null: the page's own world.
void add_document_start_script(WebKitUserContentManager* content, std::string_view source,
                               const char* world = nullptr) {
  const std::string text(source);
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const Owned<WebKitUserScript, webkit_user_script_unref> script(
      world != nullptr ? webkit_user_script_new_for_world(text.c_str(), frames, time, world, nullptr, nullptr)
                       : webkit_user_script_new(text.c_str(), frames, time, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

// A function expression of the relay event's name, called with it.
std::string with_relay_event(std::string_view script) {
  return std::string(script) + "(" + std::string(relay_event) + ");";
}

// `window.ipc`, called with the relay event's name and what it refuses itself: texts longer than the host's body
// limit, in characters.
std::string page_relay(const WebViewSpec& spec) {
  const Json longest = spec.ipc_body_too_large_text.empty() ? Json() : Json(spec.max_ipc_body);
  std::string text(ipc_script);
  text.append("(").append(relay_event).append(", ").append(longest.dump()).append(", ");
  text.append(Json(spec.ipc_body_too_large_text).dump(-1, ' ', false, Json::error_handler_t::replace)).append(");");
  return text;
}

// A message's text, NULs included: a C string would end at the first one and pass on a shorter text.
Owned<GBytes, g_bytes_unref> message_text(JSCValue* message) {
  return Owned<GBytes, g_bytes_unref>(jsc_value_to_string_as_bytes(message));
}

// A message as the bridge's world sends it: [the sending document's origin, its text].
struct PageMessage {
  std::string origin;  ///< empty when the message has another form
  Owned<GBytes, g_bytes_unref> text;
};

PageMessage read_message(JSCValue* message) {
  if (!jsc_value_is_array(message)) return {{}, message_text(message)};
  const ObjectPtr<JSCValue> origin(jsc_value_object_get_property_at_index(message, 0));
  const ObjectPtr<JSCValue> text(jsc_value_object_get_property_at_index(message, 1));
  const GlibPtr<gchar> origin_text(jsc_value_is_string(origin.get()) ? jsc_value_to_string(origin.get()) : nullptr);
  return {origin_text ? std::string(origin_text.get()) : std::string(), message_text(text.get())};
}

// The engine's serialisation of the origin of `uri`, as the document's own `origin` would read if it had one; empty
// when the engine has none for it. It names a tuple even for about: and data: ("about://"), which a document of
// those never reports: their documents say "null".
std::string engine_origin(const std::string& uri) {
  if (uri.empty()) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri.c_str());
  if (origin == nullptr) return {};
  const GlibPtr<gchar> text(webkit_security_origin_to_string(origin));
  webkit_security_origin_unref(origin);
  return text ? std::string(text.get()) : std::string();
}

std::string_view view_of(GBytes* bytes) {
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data != nullptr ? std::string_view(data, size) : std::string_view{};
}

void apply_settings(WebKitWebView* view, const WebViewSpec& spec) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  g_object_set(settings,
               // The inspector, its shortcuts and the menu's inspect entry exist only with developer extras.
               "enable-developer-extras", spec.devtools ? TRUE : FALSE, "enable-javascript", TRUE,
               "media-playback-requires-user-gesture", spec.autoplay_without_gesture ? FALSE : TRUE,
               "enable-back-forward-navigation-gestures", FALSE, nullptr);
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag we take: files from outside this process (a drag started inside the page stays the engine's).
bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  (void)widget;
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  return false;
}

std::vector<std::string> file_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  const StrvPtr uris(gtk_selection_data_get_uris(data));
  if (!uris) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    const GlibPtr<gchar> path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// Scheme, host and port of `uri`; empty when it does not parse.
std::string origin_of(const std::string& uri) {
  gchar* scheme = nullptr;
  gchar* host = nullptr;
  gint port = -1;
  if (!g_uri_split(uri.c_str(), G_URI_FLAGS_NONE, &scheme, nullptr, &host, &port, nullptr, nullptr, nullptr, nullptr))
    return {};
  const GlibPtr<gchar> scheme_owner(scheme), host_owner(host);
  return std::string(scheme != nullptr ? scheme : "") + "://" + (host != nullptr ? host : "") + ":" +
         std::to_string(port);
}

}  // namespace detail

// Where a file drag we took stands: its data arrives asynchronously after the first motion and on drop.
struct Gtk3WebView::DragState {
  enum class Phase { none, entering, inside, dropping };
  Phase phase = Phase::none;
  bool entered = false;
  std::vector<std::string> paths;
  PhysicalPosition position;
  ObjectPtr<GdkDragContext> context;
  guint time = 0;
  guint leave_source = 0;
};

Gtk3WebView::Gtk3WebView(const WebViewSpec& spec, Gtk3Window& window, Core& core)
    : label_(spec.label),
      own_pages_(spec.own_pages),
      window_(&window),
      core_(&core),
      drag_(std::make_unique<DragState>()),
      file_drops_(spec.file_drop_events),
      max_ipc_body_(spec.max_ipc_body) {
  if (spec.schemes.size() >= 2) {
    app_scheme_ = spec.schemes[0];
    ipc_scheme_ = spec.schemes[1];
  }
}

std::expected<std::unique_ptr<Gtk3WebView>, std::string> Gtk3WebView::create(const WebViewSpec& spec,
                                                                             WebKitWebContext* context,
                                                                             Gtk3Window& window, Core& core) {
  std::unique_ptr<Gtk3WebView> self(new Gtk3WebView(spec, window, core));

  const ObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The bridge's world first: the engine runs document-start scripts in the order they were added, whatever their
  // world, so the channel's end is listening when the page world's scripts offer their ports. Then our own
  // `window.ipc`, so every later script may rely on it.
  detail::add_document_start_script(content.get(), detail::with_relay_event(ipc_bridge_script), bridge_world);
  for (const auto& script : spec.bridge_world_scripts)
    detail::add_document_start_script(content.get(), script, bridge_world);
  detail::add_document_start_script(content.get(), detail::page_relay(spec));
  for (const auto& script : spec.document_start_scripts) detail::add_document_start_script(content.get(), script);
  // A handler that replies answers a message without a script compiled per answer; engines without one get the
  // answers as scripts.
  g_signal_connect(content.get(), "script-message-with-reply-received::ipc", G_CALLBACK(on_page_message_with_reply),
                   self.get());
  g_signal_connect(content.get(), "script-message-received::ipc", G_CALLBACK(on_page_message), self.get());
  g_signal_connect(content.get(), "script-message-received::ipc_relay", G_CALLBACK(on_page_message), self.get());
  if ((!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), detail::message_handler,
                                                                               bridge_world) &&
       !webkit_user_content_manager_register_script_message_handler_in_world(content.get(), detail::message_handler,
                                                                             bridge_world)) ||
      !webkit_user_content_manager_register_script_message_handler_in_world(content.get(), detail::relay_handler,
                                                                            bridge_world))
    return std::unexpected("the web view's \"ipc\" message handlers could not be registered");

  // Floating until the window takes it below.
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
                              "is-controlled-by-automation", spec.automation ? TRUE : FALSE, nullptr));
  self->content_ = content.get();  // the view holds its own reference
  self->view_ = WEBKIT_WEB_VIEW(widget);
  g_object_set_data(G_OBJECT(widget), detail::owner_key, self.get());
  detail::apply_settings(self->view_, spec);
  webkit_web_view_set_zoom_level(self->view_, 1.0);

  g_signal_connect(widget, "load-changed", G_CALLBACK(on_load_changed), self.get());
  g_signal_connect(widget, "notify::uri", G_CALLBACK(on_uri), self.get());
  g_signal_connect(widget, "create", G_CALLBACK(on_create), self.get());
  g_signal_connect(widget, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
  g_signal_connect(widget, "load-failed", G_CALLBACK(on_load_failed), self.get());
  g_signal_connect(widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated), self.get());
  g_signal_connect(widget, "context-menu", G_CALLBACK(on_context_menu), self.get());
  g_signal_connect(widget, "notify::zoom-level", G_CALLBACK(on_zoom_level), self.get());
  g_signal_connect(widget, "event", G_CALLBACK(on_event), self.get());
  // Connected before the engine's own handlers run (they are class handlers), so a file drag never reaches it.
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_drag_motion), self.get());
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_drag_leave), self.get());
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drag_drop), self.get());
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data), self.get());
  // WebDriver closes windows and ends sessions through the view's close request.
  if (spec.automation) g_signal_connect(widget, "close", G_CALLBACK(on_close), self.get());

  window.set_content(widget);
  return self;
}

Gtk3WebView* Gtk3WebView::from(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  return static_cast<Gtk3WebView*>(g_object_get_data(G_OBJECT(view), detail::owner_key));
}

Gtk3WebView::~Gtk3WebView() { detach(); }

void Gtk3WebView::trim_heap_soon() {
#if defined(__GLIBC__)
  if (heap_trim_) g_source_destroy(heap_trim_.get());
  heap_trim_.reset(g_timeout_source_new_seconds(1));
  g_source_set_callback(
      heap_trim_.get(),
      [](gpointer) -> gboolean {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  g_source_attach(heap_trim_.get(), nullptr);
#endif
}

void Gtk3WebView::detach() {
  if (!attached_) return;
  attached_ = false;
  g_cancellable_cancel(body_reads_.get());
  if (heap_trim_) g_source_destroy(heap_trim_.get());
  if (drag_->leave_source != 0) g_source_remove(drag_->leave_source);
  drag_->leave_source = 0;
  drag_->context.reset();
  if (view_ != nullptr) {
    g_object_set_data(G_OBJECT(view_), detail::owner_key, nullptr);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
  }
  view_ = nullptr;
  content_ = nullptr;
}

void Gtk3WebView::navigate(const std::string& url) {
  if (view_ != nullptr) webkit_web_view_load_uri(view_, url.c_str());
}

// The committed URL only while the calling document's own origin is the one that URL has: the engine's error page
// commits under the failed load's URL (the hosted page's, or a local page's) but says "null", and so do about:blank,
// data: and sandboxed documents. A message the old document sent before a commit, arriving after it, names the old
// origin and is not judged as the new document's either.
std::string Gtk3WebView::url() const {
  if (!calling_origin_) return committed_url_;
  if (calling_origin_->empty() || *calling_origin_ == platform::opaque_document_url ||
      *calling_origin_ != committed_origin_)
    return platform::opaque_document_url;
  return committed_url_;
}

void Gtk3WebView::deliver_page_message(JSCValue* message, PageReply reply) {
  auto read = detail::read_message(message);
  // Only for this message: outside one, url() is the committed document's.
  calling_origin_ = std::move(read.origin);
  if (reply)
    core_->on_page_message(*this, detail::view_of(read.text.get()), std::move(reply));
  else
    core_->on_page_message(*this, detail::view_of(read.text.get()));
  calling_origin_.reset();
}

void Gtk3WebView::evaluate_script(std::string script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

namespace detail {

// One message's reply: answered once on the UI thread, or released there unanswered (the page's promise is then
// rejected, and ignored) when every copy of the host's PageReply is gone.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : held_(new Held{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))}) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (held_ == nullptr) return;
    // The last copy may go on a worker thread: the engine's objects are only touched on the UI thread.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          webkit_script_message_reply_return_error_message(static_cast<Held*>(data)->reply, "no answer");
          return G_SOURCE_REMOVE;
        },
        held_.release(), [](gpointer data) { delete static_cast<Held*>(data); });
  }

  // On the UI thread, as PageReply's contract says.
  void answer(const std::string& json_text) {
    if (held_ == nullptr) return;
    const Owned<GBytes, g_bytes_unref> bytes(g_bytes_new(json_text.data(), json_text.size()));
    const ObjectPtr<JSCValue> value(jsc_value_new_string_from_bytes(held_->context, bytes.get()));
    webkit_script_message_reply_return_value(held_->reply, value.get());
    held_.reset();
  }

 private:
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    Held(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
  };
  std::unique_ptr<Held> held_;
};

}  // namespace detail

gboolean Gtk3WebView::on_page_message_with_reply(WebKitUserContentManager*, JSCValue* message,
                                                 WebKitScriptMessageReply* reply, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  if (!webview->attached_) return FALSE;
  auto pending = std::make_shared<detail::PendingReply>(reply, jsc_value_get_context(message));
  webview->deliver_page_message(message, [pending](std::string json_text) { pending->answer(json_text); });
  return TRUE;
}

void Gtk3WebView::on_page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  if (!webview->attached_) return;
  webview->deliver_page_message(webkit_javascript_result_get_js_value(result), nullptr);
}

// While a load is provisional the old document keeps running and calling us, but the engine's URI already names
// the load's target: at once for a load asked through the API (before even STARTED), after a redirect for one the
// page started. Calls are judged by url(), so it moves only when a document commits and on the committed
// document's own changes (pushState, replaceState, fragments). Those keep the document, its scripts and its
// listeners: document_id() counts commits only.
void Gtk3WebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  startup_trace::on_load_event(event);
  auto* webview = static_cast<Gtk3WebView*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_FINISHED:
      webview->load_committed_ = false;
      return;
    case WEBKIT_LOAD_REDIRECTED:
      return;
    case WEBKIT_LOAD_COMMITTED:
      // The first document after the stopped-working page is the user's new try: the engine's deaths so far are
      // forgotten.
      if (webview->stopped_page_ == StoppedPage::shown) {
        webview->stopped_page_ = StoppedPage::none;
        webview->recovery_.reset();
      } else if (webview->stopped_page_ == StoppedPage::loading) {
        webview->stopped_page_ = StoppedPage::shown;
      }
      webview->load_committed_ = true;
      webview->committed_url_ = detail::current_uri(view);
      webview->committed_origin_ = detail::engine_origin(webview->committed_url_);
      ++webview->document_id_;
      if (webview->attached_) webview->core_->on_document_replaced(*webview);
      return;
  }
}

void Gtk3WebView::on_uri(GObject* object, GParamSpec*, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  auto* view = WEBKIT_WEB_VIEW(object);
  // A load that has not committed yet (also one whose STARTED is still to come) owns the URI, not the document.
  if (webkit_web_view_is_loading(view) && !webview->load_committed_) return;
  std::string uri = detail::current_uri(view);
  // A document's own URL changes never leave its origin; anything else is a load's, whatever the events said.
  if (detail::origin_of(uri) != detail::origin_of(webview->committed_url_)) return;
  webview->committed_url_ = std::move(uri);
}

GtkWidget* Gtk3WebView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // A page's request for a new window opens nothing.
  return nullptr;
}

// Every frame's navigations come here, the top-level document's among them: the ipc scheme's documents are refused
// in all of them. A page's request for a new window opens nothing.
gboolean Gtk3WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webview::top_level_navigation(uri != nullptr ? uri : "", webview->app_scheme_, webview->ipc_scheme_) !=
        webview::Navigation::refuse)
      return FALSE;
  } else if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The engine reports the load of the top-level document alone here (never a frame's), and before it commits: an
// address it cannot show belongs to another application, and the page stays as it was when no error page replaces
// it.
gboolean Gtk3WebView::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError*, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  if (event != WEBKIT_LOAD_STARTED || uri == nullptr ||
      webview::top_level_navigation(uri, webview->app_scheme_, webview->ipc_scheme_) !=
          webview::Navigation::open_externally)
    return FALSE;
  if (webview->attached_) webview->core_->on_external_navigation(*webview, uri);
  return TRUE;
}

// A dead web process leaves the window's last picture and nothing behind it: the document is gone as if the window
// had navigated, and a reload (or, once the engine keeps dying, the stopped-working page) starts a new one in a new
// process. The engine starts the network process again by itself and reports no such death.
void Gtk3WebView::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  constexpr std::array<const char*, 3> reasons = {"crashed", "went over its memory limit", "was ended by the host"};
  const auto index = static_cast<std::size_t>(reason);
  g_printerr("nubo: the web page's process %s\n", index < reasons.size() ? reasons[index] : "ended");
  // A process that died before its first document committed leaves the address it was loading.
  const std::string shown = webview->committed_url_.empty() ? detail::current_uri(view) : webview->committed_url_;
  webview->load_committed_ = false;
  ++webview->document_id_;
  if (webview->attached_) webview->core_->on_document_replaced(*webview);
  switch (webview->recovery_.on_process_death(std::chrono::steady_clock::now())) {
    case webview::EngineRecovery::Action::reload:
      // A reload of the stopped-working page is not the user's new try.
      if (webview->stopped_page_ != StoppedPage::none) webview->stopped_page_ = StoppedPage::loading;
      webkit_web_view_reload(view);
      return;
    case webview::EngineRecovery::Action::give_up: {
      // The stopped page itself died: its button still goes back to the app.
      const std::string retry = webview->stopped_page_ == StoppedPage::none ? shown : webview->retry_url_;
      webview->retry_url_ = retry;
      webview->stopped_page_ = StoppedPage::loading;
      const std::string page = webview::stopped_working_page(retry);
      webkit_web_view_load_html(view, page.c_str(), nullptr);
      return;
    }
  }
}

gboolean Gtk3WebView::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                      gpointer) {
  // Collected first: removing while walking the list would free the node we stand on.
  std::vector<WebKitContextMenuItem*> inspect;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    if (webkit_context_menu_item_get_stock_action(entry) == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
      inspect.push_back(entry);
  }
  for (auto* entry : inspect) webkit_context_menu_remove(menu, entry);
  return FALSE;  // the menu itself still appears
}

void Gtk3WebView::on_zoom_level(GObject*, GParamSpec*, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  if (webview->view_ != nullptr && webkit_web_view_get_zoom_level(webview->view_) != 1.0)
    webkit_web_view_set_zoom_level(webview->view_, 1.0);
}

gboolean Gtk3WebView::on_event(GtkWidget*, GdkEvent* event, gpointer) {
  // The engine turns touchpad pinches into page zoom, which this host does not offer.
  return gdk_event_get_event_type(event) == GDK_TOUCHPAD_PINCH ? TRUE : FALSE;
}

void Gtk3WebView::on_close(WebKitWebView*, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  webview->window_->destroy();
}

PhysicalPosition Gtk3WebView::physical(GtkWidget* widget, gint x, gint y) const {
  // The drag's place comes in whole logical pixels; where the X server has the pointer keeps the odd ones.
  if (auto pointer = x11::pointer_position(gtk_widget_get_display(widget))) {
    if (auto origin = x11::widget_origin(widget)) return {pointer->x - origin->x, pointer->y - origin->y};
  }
  const double scale = window_->scale_factor();
  return {static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

void Gtk3WebView::finish_drag() {
  if (drag_->leave_source != 0) g_source_remove(drag_->leave_source);
  *drag_ = DragState{};
}

gboolean Gtk3WebView::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                     gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  auto& drag = *webview->drag_;
  if (!webview->attached_ || !webview->file_drops_) return FALSE;
  if (drag.phase == DragState::Phase::none && !detail::is_file_drag(widget, context)) return FALSE;
  // A leave still pending belongs to an earlier pass over the view: it ends before this one starts.
  if (drag.leave_source != 0) {
    g_source_remove(drag.leave_source);
    drag.leave_source = 0;
    on_drag_left(self);
  }
  drag.position = webview->physical(widget, x, y);
  if (drag.phase == DragState::Phase::none) {
    drag.phase = DragState::Phase::entering;
    drag.context = add_ref(context);
    gtk_drag_get_data(widget, context, detail::uri_list_atom(), time);
  } else if (drag.phase == DragState::Phase::inside) {
    webview->core_->on_window_event(*webview->window_, window_event::DragOver{drag.position});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void Gtk3WebView::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  auto& drag = *webview->drag_;
  if (drag.phase == DragState::Phase::none) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // The toolkit also sends a leave just before a drop: wait a turn to see which one this is.
  if (drag.leave_source == 0) drag.leave_source = g_idle_add(on_drag_left, self);
}

gboolean Gtk3WebView::on_drag_left(gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  const bool entered = webview->drag_->entered;
  webview->drag_->leave_source = 0;
  webview->finish_drag();
  if (entered && webview->attached_) webview->core_->on_window_event(*webview->window_, window_event::DragLeave{});
  return G_SOURCE_REMOVE;
}

gboolean Gtk3WebView::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                   gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  auto& drag = *webview->drag_;
  if (drag.phase == DragState::Phase::none) return FALSE;
  if (drag.leave_source != 0) g_source_remove(drag.leave_source);
  drag.leave_source = 0;
  drag.position = webview->physical(widget, x, y);
  drag.time = time;
  if (drag.phase == DragState::Phase::inside) {
    const auto paths = drag.paths;
    const auto position = drag.position;
    gtk_drag_finish(context, TRUE, FALSE, time);
    webview->finish_drag();
    if (webview->attached_) webview->core_->on_window_event(*webview->window_, window_event::DragDrop{paths, position});
  } else {
    // The files are still on their way from the first motion; the drop completes when they arrive.
    drag.phase = DragState::Phase::dropping;
    (void)widget;
  }
  return TRUE;
}

void Gtk3WebView::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                               guint time, gpointer self) {
  auto* webview = static_cast<Gtk3WebView*>(self);
  auto& drag = *webview->drag_;
  if (drag.phase == DragState::Phase::none || context != drag.context.get()) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  drag.paths = detail::file_paths(data);
  if (!drag.entered && webview->attached_) {
    drag.entered = true;
    webview->core_->on_window_event(*webview->window_, window_event::DragEnter{drag.paths, drag.position});
  }
  if (drag.phase == DragState::Phase::entering) {
    drag.phase = DragState::Phase::inside;
  } else if (drag.phase == DragState::Phase::dropping) {
    const auto paths = drag.paths;
    const auto position = drag.position;
    gtk_drag_finish(context, TRUE, FALSE, drag.time != 0 ? drag.time : time);
    webview->finish_drag();
    if (webview->attached_) webview->core_->on_window_event(*webview->window_, window_event::DragDrop{paths, position});
  }
}

// The web view's place inside the window's client area: it moves down when a menu bar sits above it.
PhysicalPosition Gtk3WebView::position() const {
  if (view_ == nullptr) return {};
  GtkWidget* widget = GTK_WIDGET(view_);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GtkWidget* client = GTK_IS_BIN(top) ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  int x = 0, y = 0;
  if (client != nullptr && client != widget) gtk_widget_translate_coordinates(widget, client, 0, 0, &x, &y);
  const int scale = gtk_widget_get_scale_factor(widget);
  return {x * scale, y * scale};
}

PhysicalSize Gtk3WebView::size() const {
  if (view_ == nullptr) return {};
  GtkWidget* widget = GTK_WIDGET(view_);
  const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(widget));
  const auto width = static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_width(widget)));
  const auto height = static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_height(widget)));
  return {width * scale, height * scale};
}

}  // namespace velix::platform::gtk
