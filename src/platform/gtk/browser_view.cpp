// What a user expects of a browser view besides the page: reload, find, print and history keys, a find bar, printing.
#include "platform/gtk/browser_view.hpp"

#include <string>
#include <string_view>

#include "platform/gtk/errors.hpp"
#include "platform/gtk/ipc_script.hpp"
#include "platform/gtk/webview.hpp"

namespace velix::platform::gtk {
namespace {

constexpr const char* data_key = "velix-browser-view";
// WebKit counts at most this many matches; the bar then shows "1000+".
constexpr guint max_matches = 1000;
// The engine emits no "print" for window.print() in a view under automation (our WebDriver tests): the top
// document's window.print() asks the host through this handler instead (ipc.js and ipc_bridge.js carry it, in the
// bridge's script world, out of the page's reach), so use and tests take one path.
constexpr const char* print_handler = "velixPrint";
// Alt+Left and Alt+Right the page did not keep, from history_keys.js: "back" or "forward".
constexpr const char* history_handler = "velixHistory";

// The key set as a browser binds it: the user's modifiers that matter, the key in lower case.
struct Key {
  guint keyval;
  GdkModifierType modifiers;
};

Key key_of(const GdkEventKey* event) {
  const auto wanted = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK);
  return {gdk_keyval_to_lower(event->keyval), static_cast<GdkModifierType>(event->state & wanted)};
}

bool is(const Key& key, guint keyval, unsigned modifiers) { return key.keyval == keyval && key.modifiers == modifiers; }

class BrowserView {
 public:
  BrowserView(WebKitWebView* view, GtkWindow* window) : view_(view), window_(window) {
    find_ = webkit_web_view_get_find_controller(view);
    build_find_bar();
    // After the view's own handler: it reaches us only once the page has declined the key (no preventDefault()).
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_view_key), this);
    // The engine's own print path shows nothing under automation; this one runs in use and in tests alike.
    g_signal_connect(view, "print", G_CALLBACK(on_print), this);
    content_ = add_ref(webkit_web_view_get_user_content_manager(view));
    if (webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), print_handler,
                                                                             bridge_world))
      g_signal_connect(content_.get(), "script-message-received::velixPrint", G_CALLBACK(on_print_message), this);
    if (webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), history_handler,
                                                                             bridge_world)) {
      g_signal_connect(content_.get(), "script-message-received::velixHistory", G_CALLBACK(on_history_message), this);
      add_history_keys();
    }
    g_signal_connect(find_, "counted-matches", G_CALLBACK(on_counted), this);
    g_signal_connect(find_, "found-text", G_CALLBACK(on_found), this);
    g_signal_connect(find_, "failed-to-find-text", G_CALLBACK(on_not_found), this);
  }

  // Freed with the view: its find controller and the bar's widgets go with it and the window.
  ~BrowserView() {
    if (print_source_ != 0) g_source_remove(print_source_);
    g_signal_handlers_disconnect_by_data(content_.get(), this);
  }
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;

 private:
  void build_find_bar() {
    GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_));
    if (!GTK_IS_BOX(parent)) return;
    bar_ = gtk_search_bar_new();
    entry_ = gtk_search_entry_new();
    gtk_widget_set_size_request(entry_, 280, -1);
    count_ = gtk_label_new("");
    gtk_widget_set_name(count_, "find-match-count");
    GtkWidget* previous = gtk_button_new_from_icon_name("go-up-symbolic", GTK_ICON_SIZE_BUTTON);
    GtkWidget* next = gtk_button_new_from_icon_name("go-down-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(previous, "Previous match (Shift+Enter)");
    gtk_widget_set_tooltip_text(next, "Next match (Enter)");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    for (GtkWidget* child : {entry_, previous, next, count_}) gtk_box_pack_start(GTK_BOX(row), child, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(bar_), row);
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
    // The view is packed at the end: the bar packed after it sits right above it, below a menu bar.
    gtk_box_pack_end(GTK_BOX(parent), bar_, FALSE, FALSE, 0);
    gtk_widget_show_all(bar_);
    g_signal_connect(entry_, "search-changed", G_CALLBACK(on_search_changed), this);
    g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key), this);
    g_signal_connect(entry_, "stop-search", G_CALLBACK(on_stop), this);
    g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](BrowserView* self) { self->step(false); }), this);
    g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](BrowserView* self) { self->step(true); }), this);
    g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(on_mode), this);
  }

  [[nodiscard]] bool searching() const {
    return bar_ != nullptr && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
  }

  void open_find() {
    if (bar_ == nullptr) return;
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
    gtk_widget_grab_focus(entry_);
    gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  }

  void close_find() {
    if (searching()) gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
  }

  void search() {
    const std::string text = gtk_entry_get_text(GTK_ENTRY(entry_));
    current_ = 0;
    if (text.empty()) {
      webkit_find_controller_search_finish(find_);
      gtk_label_set_text(GTK_LABEL(count_), "");
      return;
    }
    const guint options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    webkit_find_controller_count_matches(find_, text.c_str(), options, max_matches);
    webkit_find_controller_search(find_, text.c_str(), options, max_matches);
  }

  void step(bool forward) {
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return;
    if (matches_ > 0) current_ = forward ? current_ % matches_ + 1 : (current_ + matches_ - 2) % matches_ + 1;
    show_count();
    if (forward)
      webkit_find_controller_search_next(find_);
    else
      webkit_find_controller_search_previous(find_);
  }

  void show_count() {
    if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) == 0) return gtk_label_set_text(GTK_LABEL(count_), "");
    if (matches_ == 0) return gtk_label_set_text(GTK_LABEL(count_), "No matches");
    const std::string total = matches_ > max_matches ? std::to_string(max_matches) + "+" : std::to_string(matches_);
    const std::string text = std::to_string(current_ == 0 ? 1 : current_) + " of " + total;
    gtk_label_set_text(GTK_LABEL(count_), text.c_str());
  }

  void print() {
    if (printing_) return;
    const ObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view_));
    run_print_dialog(operation.get());
  }

  void run_print_dialog(WebKitPrintOperation* operation) {
    // One dialog at a time: a page that prints again and again (or a key held down) would stack them.
    if (printing_) return;
    printing_ = true;
    // Held so this object (freed with the view) outlives the dialog even if the window goes meanwhile.
    const ObjectPtr<WebKitWebView> held = add_ref(view_);
    // Returns when the dialog closes; the loop goes on meanwhile, so the bridge keeps answering other calls.
    webkit_print_operation_run_dialog(operation, window_);
    printing_ = false;
  }

  // The keys a browser binds, for keys the page did not keep.
  bool handle(const GdkEventKey* event) {
    const Key key = key_of(event);
    constexpr unsigned ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK;
    if (is(key, GDK_KEY_F5, 0) || is(key, GDK_KEY_r, ctrl)) {
      webkit_web_view_reload(view_);
    } else if (is(key, GDK_KEY_r, ctrl | shift) || is(key, GDK_KEY_F5, ctrl) || is(key, GDK_KEY_F5, shift)) {
      webkit_web_view_reload_bypass_cache(view_);
    } else if (is(key, GDK_KEY_f, ctrl)) {
      open_find();
    } else if (is(key, GDK_KEY_p, ctrl)) {
      // Not inside the key's own dispatch: the dialog runs a loop of its own until it closes.
      if (print_source_ == 0) print_source_ = g_idle_add(on_print_later, this);
    } else if (searching() && (is(key, GDK_KEY_F3, 0) || is(key, GDK_KEY_F3, shift))) {
      step(key.modifiers == 0);
    } else if (searching() && is(key, GDK_KEY_Escape, 0)) {
      close_find();
    } else {
      return false;
    }
    return true;
  }

  static gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer self) {
    return static_cast<BrowserView*>(self)->handle(event) ? TRUE : FALSE;
  }

  // In every frame: a key pressed inside a frame with the focus is that frame's document's to keep.
  void add_history_keys() {
    const std::string text(history_keys_script);
    const Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  static void on_history_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    const GlibPtr<gchar> way(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    const std::string_view text = way ? way.get() : "";
    if (text == "back" && webkit_web_view_can_go_back(self->view_)) webkit_web_view_go_back(self->view_);
    if (text == "forward" && webkit_web_view_can_go_forward(self->view_)) webkit_web_view_go_forward(self->view_);
  }

  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    const Key key = key_of(event);
    const bool enter = key.keyval == GDK_KEY_Return || key.keyval == GDK_KEY_KP_Enter || key.keyval == GDK_KEY_F3;
    if (enter && (key.modifiers == 0 || key.modifiers == GDK_SHIFT_MASK)) {
      self->step(key.modifiers == 0);
      return TRUE;
    }
    if (is(key, GDK_KEY_f, GDK_CONTROL_MASK)) {
      self->open_find();
      return TRUE;
    }
    return FALSE;
  }

  static gboolean on_print_later(gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    self->print_source_ = 0;
    self->print();
    return G_SOURCE_REMOVE;
  }

  static void on_print_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    if (self->print_source_ == 0) self->print_source_ = g_idle_add(on_print_later, self);
  }

  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
    static_cast<BrowserView*>(self)->run_print_dialog(operation);
    return TRUE;
  }

  static void on_search_changed(GtkSearchEntry*, gpointer self) { static_cast<BrowserView*>(self)->search(); }

  static void on_stop(GtkSearchEntry*, gpointer self) { static_cast<BrowserView*>(self)->close_find(); }

  static void on_mode(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    if (self->searching()) return;
    // Closed: the highlights go and the keys go back to the page.
    webkit_find_controller_search_finish(self->find_);
    gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  }

  static void on_counted(WebKitFindController*, guint count, gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    self->matches_ = count;
    if (self->current_ == 0 && count > 0) self->current_ = 1;
    self->show_count();
  }

  static void on_found(WebKitFindController*, guint, gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    if (self->current_ == 0) self->current_ = 1;
    self->show_count();
  }

  static void on_not_found(WebKitFindController*, gpointer data) {
    auto* self = static_cast<BrowserView*>(data);
    self->matches_ = 0;
    self->current_ = 0;
    self->show_count();
  }

  WebKitWebView* view_;
  GtkWindow* window_;
  ObjectPtr<WebKitUserContentManager> content_;
  WebKitFindController* find_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* count_ = nullptr;
  guint matches_ = 0;
  // The match shown, counted from 1; 0 before the first.
  guint current_ = 0;
  guint print_source_ = 0;
  // A print dialog is open (its loop runs inside run_print_dialog).
  bool printing_ = false;
};

}  // namespace

void add_browser_behaviour(WebKitWebView* view, GtkWindow* window) {
  g_object_set_data_full(
      G_OBJECT(view), data_key, new BrowserView(view, window),
      +[](gpointer data) { delete static_cast<BrowserView*>(data); });
}

}  // namespace velix::platform::gtk
