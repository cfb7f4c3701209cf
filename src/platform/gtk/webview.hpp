// One WebKitWebView filling a window: page scripts, settings, page messages, navigation and file drops.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/errors.hpp"
#include "platform/gtk/window.hpp"
#include "platform/platform.hpp"
#include "webview/engine_recovery.hpp"

namespace velix::platform::gtk {

/// The script world that holds the native message channels and the bridge's keyed scripts. Nothing the page runs,
/// in the top frame or any other, executes in it, and the engine offers the channels in no other world.
inline constexpr const char* bridge_world = "velix-bridge";

/// A WebKitWebView made from a WebViewSpec, inside a Gtk3Window. The toolkit owns the widget.
class Gtk3WebView final : public WebView {
 public:
  /// Creates the view with its scripts and settings and puts it in `window`; does not navigate yet.
  [[nodiscard]] static std::expected<std::unique_ptr<Gtk3WebView>, std::string> create(const WebViewSpec& spec,
                                                                                       WebKitWebContext* context,
                                                                                       Gtk3Window& window, Core& core);
  /// Our object for an engine view, or null when the view is not ours or no longer reports.
  [[nodiscard]] static Gtk3WebView* from(WebKitWebView* view);
  ~Gtk3WebView() override;
  Gtk3WebView(const Gtk3WebView&) = delete;
  Gtk3WebView& operator=(const Gtk3WebView&) = delete;

  [[nodiscard]] WebKitWebView* native() const { return view_; }
  [[nodiscard]] Core& core() const { return *core_; }
  /// The WebViewSpec's `max_ipc_body`.
  [[nodiscard]] std::size_t max_ipc_body() const { return max_ipc_body_; }
  /// Cancelled when the view detaches: request bodies still being read for it stop then.
  [[nodiscard]] GCancellable* body_reads() const { return body_reads_.get(); }
  /// Gives the heap's free room back to the system a second after the last call to this: the room of one request
  /// body serves the next while bodies keep coming, and none is held once they stop.
  void trim_heap_soon();
  /// Starts loading `url`.
  void navigate(const std::string& url);
  /// Stops reporting to the host and reading request bodies; the view is gone or going.
  void detach();

  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] Window& window() override { return *window_; }
  [[nodiscard]] std::string url() const override;
  /// Addresses of the app's own pages, as the web view's spec named them.
  [[nodiscard]] const std::vector<std::string>& own_pages() const { return own_pages_; }
  [[nodiscard]] std::uint64_t document_id() const override { return document_id_; }
  void evaluate_script(std::string script) override;
  [[nodiscard]] PhysicalPosition position() const override;
  [[nodiscard]] PhysicalSize size() const override;

 private:
  Gtk3WebView(const WebViewSpec& spec, Gtk3Window& window, Core& core);
  struct DragState;
  static void on_page_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_page_message_with_reply(WebKitUserContentManager* manager, JSCValue* message,
                                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_uri(GObject* object, GParamSpec* pspec, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
  static void on_zoom_level(GObject* object, GParamSpec* pspec, gpointer self);
  static gboolean on_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                           guint info, guint time, gpointer self);
  static gboolean on_drag_left(gpointer self);
  [[nodiscard]] PhysicalPosition physical(GtkWidget* widget, gint x, gint y) const;
  void finish_drag();
  /// Hands a page message, [its document's origin, its text], to the core, url() judging by that document.
  void deliver_page_message(JSCValue* message, PageReply reply);

  std::string label_;
  std::vector<std::string> own_pages_;
  Gtk3Window* window_;
  Core* core_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<DragState> drag_;
  bool file_drops_ = true;
  bool attached_ = true;
  std::size_t max_ipc_body_ = 0;
  ObjectPtr<GCancellable> body_reads_{g_cancellable_new()};
  SourcePtr heap_trim_;
  std::string committed_url_;
  // The engine's origin of committed_url_, and, while a page message is handled, the origin its document reports
  // for itself ("null" when opaque): url() then gives the committed URL only if the two agree.
  std::string committed_origin_;
  std::optional<std::string> calling_origin_;
  // The load in progress has committed: URL changes from here to its end belong to the new document.
  bool load_committed_ = false;
  std::uint64_t document_id_ = 0;
  // The app and ipc schemes the view serves, for the navigation rule.
  std::string app_scheme_, ipc_scheme_;
  webview::EngineRecovery recovery_;
  // Where the stopped-working page stands: asked for, then shown until the user leaves it to try again.
  enum class StoppedPage { none, loading, shown };
  StoppedPage stopped_page_ = StoppedPage::none;
  // The document the stopped-working page's button loads again.
  std::string retry_url_;
};

}  // namespace velix::platform::gtk
