// The Linux edition of the platform: GTK 3 event loop, windows and WebKitGTK 4.1 web views.
#include "platform/gtk/gtk_platform.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/gtk/browser_view.hpp"
#include "platform/gtk/desktop.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/engine_setup.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/monitors.hpp"
#include "platform/gtk/startup_trace_hooks.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/gtk/window.hpp"

namespace velix::platform::gtk {

namespace detail {

// Shared by the platform and every queued task, so a task outliving the loop knows to stay silent.
struct PostGate {
  std::mutex mutex;
  bool open = true;
};

struct PostedTask {
  std::shared_ptr<PostGate> gate;
  std::function<void()> task;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<PostedTask*>(data);
  bool open = false;
  {
    std::lock_guard lock(posted->gate->mutex);
    open = posted->gate->open;
  }
  if (open && posted->task) posted->task();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<PostedTask*>(data); }

// Only a bus the session already has: without one GLib would launch a bus of its own (dbus-launch) and every
// start would own the name alone on it.
bool session_bus_configured() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code error;
  return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace detail

struct Gtk3Platform::Impl {
  struct Entry {
    std::unique_ptr<Gtk3Window> window;
    std::unique_ptr<Gtk3WebView> webview;
  };
  struct Context {
    std::optional<std::filesystem::path> data_directory;
    std::vector<std::string> schemes;
    ObjectPtr<WebKitWebContext> context;
  };

  Gtk3PlatformOptions options;
  LinuxDesktopServices desktop;
  Downloads downloads{desktop};
  std::shared_ptr<detail::PostGate> gate = std::make_shared<detail::PostGate>();
  std::vector<Context> contexts;
  std::vector<std::unique_ptr<Entry>> entries;
  // Entries of destroyed windows, freed on a later turn: the host may still hold them on the stack.
  std::vector<std::unique_ptr<Entry>> graveyard;
  guint graveyard_source = 0;
  WebKitWebContext* automation_context = nullptr;
  MainLoopPtr loop;
  MenuWidgets menus{MenuWidgets::Targets{[this](std::string_view label) -> std::pair<Gtk3Window*, Gtk3WebView*> {
                                           for (auto& entry : entries)
                                             if (entry->window->label() == label)
                                               return {entry->window.get(), entry->webview.get()};
                                           return {nullptr, nullptr};
                                         },
                                         [this] {
                                           // Quit asks every window to close as its close button does, so a page
                                           // can keep unsaved work (and a second request overrides it); the loop
                                           // ends with the last window.
                                           // Each close may end windows: look each one up again.
                                           std::vector<std::string> labels;
                                           for (auto& entry : entries) labels.push_back(entry->window->label());
                                           for (const auto& label : labels) {
                                             for (auto& entry : entries) {
                                               if (entry->window->label() != label) continue;
                                               if (GtkWindow* native = entry->window->native())
                                                 gtk_window_close(native);
                                               break;
                                             }
                                           }
                                         }}};

  // Ends every window as its close button would once allowed: the web views go, the loop ends with the last one.
  void destroy_all_windows() {
    std::vector<GtkWindow*> windows;
    for (auto& entry : entries)
      if (entry->window->native() != nullptr) windows.push_back(entry->window->native());
    for (GtkWindow* window : windows) gtk_widget_destroy(GTK_WIDGET(window));
  }

  // SIGTERM, SIGINT and SIGHUP: the user or the system has decided, so no page is asked; the windows close as
  // usual and the process ends with status 0 once the engine has written out what the pages stored.
  static gboolean on_end_signal(gpointer self) {
    static_cast<Impl*>(self)->destroy_all_windows();
    return G_SOURCE_CONTINUE;
  }

  // Set while this process owns the application id on the session bus.
  ObjectPtr<GtkApplication> application;
  bool handed_over = false;
  // The application id when the installed icon theme has an icon of that name; empty: the windows keep their
  // compiled-in pixels. Looked up once, after the first window's page is on its way: reading the icon theme takes
  // the UI thread about 17 ms, which the web process's own start then hides.
  std::optional<std::string> icon_name;

  const std::string& themed_icon_name() {
    if (icon_name) return *icon_name;
    const std::string& id = options.application_id;
    icon_name.emplace();
    if (!id.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id.c_str())) {
      icon_name = id;
      gtk_window_set_default_icon_name(id.c_str());
    }
    return *icon_name;
  }

  ~Impl() {
    if (application) g_signal_handlers_disconnect_by_data(application.get(), this);
    if (graveyard_source != 0) g_source_remove(graveyard_source);
    for (auto& entry : entries) {
      entry->webview->detach();
      entry->window->detach();
    }
    if (automation_context != nullptr) g_signal_handlers_disconnect_by_data(automation_context, this);
  }

  std::expected<WebKitWebContext*, std::string> context_for(const WebViewSpec& spec) {
    for (auto& known : contexts) {
      if (known.data_directory != spec.data_directory) continue;
      // The schemes belong to the context, and one profile has one context.
      if (known.schemes != spec.schemes)
        return std::unexpected(std::string("web views that share a profile must serve the same URL schemes"));
      return known.context.get();
    }
    WebContextSettings settings;
    settings.data_directory = spec.data_directory;
    settings.schemes = spec.schemes;
    settings.languages = webview::user_languages(webview::process_environment());
    if (options.tls_host && options.tls_certificate_file)
      settings.tls_exception = TlsException{*options.tls_host, *options.tls_certificate_file};
    auto made = create_web_context(settings);
    if (!made) return std::unexpected(std::move(made.error()));
    WebKitWebContext* context = made->get();
    startup_trace::watch_context(context);
    enable_spelling(context);
    downloads.watch(context);
    contexts.push_back({spec.data_directory, spec.schemes, std::move(*made)});
    return context;
  }

  // WebDriver drives the first web view created for automation; the engine allows one such context.
  void allow_automation(WebKitWebContext* context) {
    if (automation_context != nullptr) return;
    automation_context = context;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    const Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), impl->options.application_name.c_str());
    const auto& version = impl->options.application_version;
    webkit_application_info_set_version(info.get(), version[0], version[1], version[2]);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
  }

  // The session's browsing context is our existing main view; no second window is opened for it.
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    for (auto& entry : impl->entries) {
      WebKitWebView* view = entry->webview->native();
      if (view != nullptr && webkit_web_view_is_controlled_by_automation(view)) return view;
    }
    return nullptr;
  }

  // The bus decides atomically who owns the id, so two starts racing each other still end with one owner.
  void claim_application_id() {
    const std::string& id = options.application_id;
    if (options.instances == Instances::separate || id.empty() || !g_application_id_is_valid(id.c_str()) ||
        !detail::session_bus_configured())
      return;
    ObjectPtr<GtkApplication> made(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* raw = nullptr;
    // A bus that cannot be reached leaves this start on its own, as without a bus.
    if (!g_application_register(G_APPLICATION(made.get()), nullptr, &raw)) {
      const ErrorPtr error(raw);
      return;
    }
    if (!g_application_get_is_remote(G_APPLICATION(made.get()))) {
      g_signal_connect(made.get(), "activate", G_CALLBACK(on_activate), this);
      application = std::move(made);
      return;
    }
    if (options.instances != Instances::single) return;
    // Running a remote instance activates the owner (the call carries this start's startup-notification id, so
    // the launcher's busy cursor ends there), flushes the bus and leaves the bus as an application should.
    g_application_run(G_APPLICATION(made.get()), 0, nullptr);
    handed_over = true;
  }

  // A later start asked for the program: show what already runs instead. Windows still being made are shown as
  // they are made.
  // A click on one of our notifications: the window comes forward, restored, with the server's activation token
  // (xdg-activation on Wayland, a startup id carrying the click's time on X11).
  void bring_forward(const std::string& token) {
    for (auto& entry : entries) {
      GtkWindow* window = entry->window->native();
      if (window == nullptr) continue;
      if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
      gtk_window_deiconify(window);
      gtk_window_present(window);
    }
  }

  static void on_activate(GApplication*, gpointer self) {
    for (auto& entry : static_cast<Impl*>(self)->entries)
      if (GtkWindow* window = entry->window->native()) gtk_window_present(window);
  }

  void on_window_destroyed(Gtk3Window& window) {
    menus.forget_window(window);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if ((*it)->window.get() != &window) continue;
      (*it)->webview->detach();
      graveyard.push_back(std::move(*it));
      entries.erase(it);
      break;
    }
    if (graveyard_source == 0) graveyard_source = g_idle_add(clear_graveyard, this);
    if (entries.empty() && loop) g_main_loop_quit(loop.get());
  }

  static gboolean clear_graveyard(gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    impl->graveyard_source = 0;
    impl->graveyard.clear();
    return G_SOURCE_REMOVE;
  }
};

Gtk3Platform::Gtk3Platform(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Gtk3Platform::~Gtk3Platform() {
  std::lock_guard lock(impl_->gate->mutex);
  impl_->gate->open = false;
}

std::expected<std::unique_ptr<Gtk3Platform>, std::string> Gtk3Platform::create(Gtk3PlatformOptions options) {
  // Launchers match windows to the desktop entry by X11 class or Wayland application id, both derived from the
  // program name; the toolkit reads it when it opens the display.
  const std::string id = options.application_id;
  if (!id.empty()) g_set_prgname(id.c_str());
  std::vector<std::string> own_variables = prepare_engine_environment();
  // The toolkit may take its own options from the command line; we have none of our own.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(std::string("cannot open display: ") + (display != nullptr ? display : ""));
  }
  startup_trace::mark("gtk_ready");
  // Opening the display set the class to the capitalised program name; the desktop entry names it as it is.
  if (!id.empty()) gdk_set_program_class(id.c_str());
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->claim_application_id();
  Impl* owner = impl.get();
  impl->desktop.keep_out_of_programs(std::move(own_variables));
  impl->desktop.set_notification_click_handler([owner](const std::string& token) { owner->bring_forward(token); });
  startup_trace::mark("platform_ready");
  return std::unique_ptr<Gtk3Platform>(new Gtk3Platform(std::move(impl)));
}

void Gtk3Platform::post(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->gate->mutex);
    if (!impl_->gate->open) return;
  }
  // Always queued, also from the UI thread itself: a task never runs inside its poster's stack.
  const SourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), detail::run_posted, new detail::PostedTask{impl_->gate, std::move(task)},
                        detail::free_posted);
  g_source_attach(source.get(), nullptr);
}

std::expected<void, std::string> Gtk3Platform::create_window(const WindowSpec& window_spec,
                                                             const WebViewSpec& webview_spec, Core& core) {
  startup_trace::mark("window_requested");
  auto context = impl_->context_for(webview_spec);
  if (!context) return std::unexpected(std::move(context.error()));
  startup_trace::mark("web_context_built");
  prefetch_host_of(*context, webview_spec.start_url);
  if (webview_spec.automation) impl_->allow_automation(*context);

  auto entry = std::make_unique<Impl::Entry>();
  Impl* impl = impl_.get();
  entry->window = std::make_unique<Gtk3Window>(window_spec, core,
                                               [impl](Gtk3Window& window) { impl->on_window_destroyed(window); });
  auto webview = Gtk3WebView::create(webview_spec, *context, *entry->window, core);
  if (!webview) {
    entry->window->detach();
    gtk_widget_destroy(GTK_WIDGET(entry->window->native()));
    return std::unexpected(std::move(webview.error()));
  }
  entry->webview = std::move(*webview);
  startup_trace::mark("webview_created");
  GtkWindow* native = entry->window->native();
  if (impl_->application) gtk_window_set_application(native, impl_->application.get());
  Impl::Entry& made = *entry;
  impl_->entries.push_back(std::move(entry));
  add_browser_behaviour(made.webview->native(), native);
  // The page first: the engine starts its web process (over 100 ms) as the load begins, and the window is shown
  // and laid out meanwhile. The view loads into its window unmapped, as it would in a hidden window.
  made.webview->navigate(webview_spec.start_url);
  startup_trace::mark("load_requested");
  made.window->show(window_spec);
  startup_trace::mark("window_shown");
  // A themed icon drops the compiled-in pixels: the theme has every size the desktop asks for.
  if (const std::string& icon = impl_->themed_icon_name(); !icon.empty())
    gtk_window_set_icon_name(native, icon.c_str());
  return {};
}

WebView* Gtk3Platform::find_webview(std::string_view label) {
  for (auto& entry : impl_->entries)
    if (entry->webview->label() == label) return entry->webview.get();
  return nullptr;
}

Window* Gtk3Platform::find_window(std::string_view label) {
  for (auto& entry : impl_->entries)
    if (entry->window->label() == label) return entry->window.get();
  return nullptr;
}

std::vector<std::string> Gtk3Platform::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& entry : impl_->entries) labels.push_back(entry->window->label());
  return labels;
}

std::vector<std::pair<std::string, std::string>> Gtk3Platform::webview_labels() const {
  std::vector<std::pair<std::string, std::string>> labels;
  for (const auto& entry : impl_->entries) labels.emplace_back(entry->webview->label(), entry->window->label());
  return labels;
}

std::vector<MonitorInfo> Gtk3Platform::monitors() const { return all_monitors(); }
std::optional<MonitorInfo> Gtk3Platform::primary_monitor() const { return primary_monitor_info(); }
std::optional<MonitorInfo> Gtk3Platform::monitor_from_point(double x, double y) const { return monitor_at(x, y); }
PhysicalPosition Gtk3Platform::cursor_position() const { return pointer_position(); }

DesktopServices& Gtk3Platform::desktop() { return impl_->desktop; }

void Gtk3Platform::set_menu_bar(std::string_view window, std::optional<std::vector<MenuEntry>> menus,
                                MenuActivation on_activate) {
  for (auto& entry : impl_->entries) {
    if (entry->window->label() == window)
      return impl_->menus.set_menu_bar(*entry->window, std::move(menus), std::move(on_activate));
  }
}

void Gtk3Platform::update_menu_item(std::uint32_t id, const MenuItemState& state) { impl_->menus.update(id, state); }

bool Gtk3Platform::replace_menu_children(std::string_view window, std::uint32_t id,
                                         const std::vector<MenuEntry>& children) {
  return impl_->menus.replace_children(window, id, children);
}

void Gtk3Platform::popup_menu(std::string_view window, std::vector<MenuEntry> entries,
                              std::optional<LogicalPosition> at, MenuActivation on_activate) {
  for (auto& entry : impl_->entries) {
    if (entry->window->label() == window)
      return impl_->menus.popup(*entry->window, std::move(entries), at, std::move(on_activate));
  }
}

bool Gtk3Platform::handed_over() const { return impl_->handed_over; }

int Gtk3Platform::run() {
  if (!impl_->entries.empty()) {
    std::vector<guint> signal_sources;
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
      signal_sources.push_back(g_unix_signal_add(number, Impl::on_end_signal, impl_.get()));
    impl_->loop.reset(g_main_loop_new(nullptr, FALSE));
    g_main_loop_run(impl_->loop.get());
    impl_->loop.reset();
    for (const guint source : signal_sources) g_source_remove(source);
  }
  {
    std::lock_guard lock(impl_->gate->mutex);
    impl_->gate->open = false;
  }
  return 0;
}

bool request_close(Window& window) {
  auto* native = dynamic_cast<Gtk3Window*>(&window);
  if (native == nullptr || native->native() == nullptr) return false;
  gtk_window_close(native->native());
  return true;
}

}  // namespace velix::platform::gtk
