// One native GTK window: its settings at creation, its state for the core, and its events for the host.
#include "platform/gtk/window.hpp"

#include <cmath>
#include <cstring>

#include "platform/gtk/errors.hpp"
#include "platform/gtk/monitors.hpp"
#include "platform/gtk/x11_geometry.hpp"

namespace velix::platform::gtk {

namespace detail {

std::uint32_t to_physical(double logical, double scale) {
  const double value = std::lround(logical * scale);
  return value > 0 ? static_cast<std::uint32_t>(value) : 0;
}

// Positions keep their sign, unlike sizes: a window on a monitor left of the primary one can sit
// at x = -100, which is -200 at scale 2.
std::int32_t to_physical_signed(double logical, double scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

// Keeps a size within 1 to 1000000 before it becomes an int, so a huge request cannot overflow the
// conversion. For example 0.4 gives 1, 799.5 gives 800 and 5e6 gives 1000000.
int to_toolkit_size(double logical) {
  if (!(logical > 1)) return 1;  // also catches NaN
  return logical > 1e6 ? 1000000 : static_cast<int>(std::lround(logical));
}

// The system theme is dark when the user asks for it or picks a theme whose name says so ("Adwaita-dark").
bool settings_prefer_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  // g_object_get returns a newly allocated string, so the owner is set up before the first return
  // that follows and frees it on each path.
  GlibPtr<gchar> theme_owner(theme);
  if (prefer_dark) return true;
  if (theme == nullptr) return false;
  const std::size_t n = std::strlen(theme);
  // Compares only the last five characters, ignoring case: "Adwaita-dark" has 12, so the
  // comparison starts at offset 7. The length test keeps the pointer from moving before the start
  // of a shorter name.
  return n >= 5 && g_ascii_strcasecmp(theme + n - 5, "-dark") == 0;
}

// Frame extents include the window manager's decorations; before mapping they equal the client area.
GdkRectangle frame_extents(GtkWindow* window) {
  GdkRectangle rect{};
  // The GdkWindow exists only once the widget is realized; until then the toolkit's own position
  // and size stand in. Both branches give logical pixels, which the callers scale.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_frame_extents(gdk, &rect);
  } else {
    gtk_window_get_position(window, &rect.x, &rect.y);
    gtk_window_get_size(window, &rect.width, &rect.height);
  }
  return rect;
}

}  // namespace detail

// Builds the native window without showing it; show() does that later. The signal handlers receive
// a bare `this`, so detach() has to disconnect them before the object goes away.
Gtk3Window::Gtk3Window(const WindowSpec& spec, Core& core, DestroyedHandler on_destroyed)
    : label_(spec.label), core_(&core), on_destroyed_(std::move(on_destroyed)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec.title.c_str());
  // GTK sizes are logical pixels already: the toolkit applies the monitor's scale.
  gtk_window_set_default_size(window_, detail::to_toolkit_size(spec.inner_size.width),
                              detail::to_toolkit_size(spec.inner_size.height));
  // GTK reads only the fields whose flag is in `hints`, so a spec with just a minimum size leaves
  // the zeroed maximum fields without effect.
  GdkGeometry geometry{};
  int hints = 0;
  if (spec.min_inner_size) {
    geometry.min_width = detail::to_toolkit_size(spec.min_inner_size->width);
    geometry.min_height = detail::to_toolkit_size(spec.min_inner_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_inner_size) {
    geometry.max_width = detail::to_toolkit_size(spec.max_inner_size->width);
    geometry.max_height = detail::to_toolkit_size(spec.max_inner_size->height);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  gtk_window_set_resizable(window_, spec.resizable);
  gtk_window_set_decorated(window_, spec.decorations);
  gtk_window_set_position(window_, spec.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);

  const auto& icon = spec.icon;
  // Four bytes per pixel: a 32 by 32 icon needs 4096. An icon with an empty side, a side over the
  // limit or too few bytes is skipped, and the window simply gets none from here.
  const std::size_t needed = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width > 0 && icon.height > 0 && icon.width <= max_icon_side && icon.height <= max_icon_side &&
      icon.rgba.size() >= needed) {
    // The pixels are the program's own and outlive the window: no copy, no decoding.
    icon_.reset(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                         static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr,
                                         nullptr));
    gtk_window_set_icon(window_, icon_.get());
  }

  // A GTK window holds a single child, so this vertical box is that child and carries both the
  // menu bar and the content. inner_position() measures from it.
  layout_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), layout_);

  // Recorded before the theme signals are connected, so on_theme() has a value to compare the
  // first change with.
  dark_ = detail::settings_prefer_dark();
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  // The settings object is shared by the whole application and outlives this window, which is why
  // detach() must disconnect from it as well as from the window.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), this);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
  }
}

Gtk3Window::~Gtk3Window() { detach(); }

// Ends all reporting to the core and may be called repeatedly: the destructor and on_destroy()
// both come here, and the second call returns at once. It removes the handlers registered with
// `this` as their data but leaves the native window open; destroy() is what closes that.
void Gtk3Window::detach() {
  if (!attached_) return;
  attached_ = false;
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
}

// Focus, maximized and fullscreen requests go in before the window is mapped, so it appears in the
// right state instead of changing visibly afterwards.
void Gtk3Window::show(const WindowSpec& spec) {
  if (!spec.focused) gtk_window_set_focus_on_map(window_, FALSE);
  if (spec.maximized) gtk_window_maximize(window_);
  if (spec.fullscreen) gtk_window_fullscreen(window_);
  if (spec.visible) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (spec.focused) gtk_window_present(window_);
  } else if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_))) {
    // The window stays hidden, but its contents are marked visible now, so showing only the
    // toplevel later is enough to reveal them.
    gtk_widget_show_all(child);
  }
}

void Gtk3Window::set_content(GtkWidget* content) {
  if (layout_ != nullptr) gtk_box_pack_end(GTK_BOX(layout_), content, TRUE, TRUE, 0);
}

// Replaces the current menu bar, destroying the old one; null just removes it. The box owns the
// widget once it is packed.
void Gtk3Window::set_menu_bar(GtkWidget* bar) {
  if (window_ == nullptr) return;
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  menu_bar_ = bar;
  if (bar == nullptr) return;
  // Forget the bar when the toolkit destroys it with the window.
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     auto* window = static_cast<Gtk3Window*>(self);
                     // Clears the pointer only if it still refers to the widget being destroyed,
                     // so the end of an old bar cannot erase a newer one.
                     if (window->menu_bar_ == widget) window->menu_bar_ = nullptr;
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(layout_), bar, FALSE, FALSE, 0);
  // Content may have been packed already, so the bar is moved to the front of the child list.
  gtk_box_reorder_child(GTK_BOX(layout_), bar, 0);
  gtk_widget_show(bar);
}

// The single gate for window events to the core: after detach() they are dropped.
void Gtk3Window::report(const WindowEvent& event) {
  if (attached_) core_->on_window_event(*this, event);
}

// GTK 3 scale factors are whole numbers. Without a native window the answer is 1, which leaves
// lengths unchanged.
double Gtk3Window::scale_factor() const {
  return window_ != nullptr ? static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1.0;
}

// GTK reports logical pixels, so 800 by 600 at scale 2 comes back as 1600 by 1200. Once the native
// window is gone the result is zero by zero.
PhysicalSize Gtk3Window::inner_size() const {
  if (window_ == nullptr) return {};
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const double scale = scale_factor();
  return {detail::to_physical(width, scale), detail::to_physical(height, scale)};
}

PhysicalSize Gtk3Window::outer_size() const {
  if (window_ == nullptr) return {};
  // A frame found through X11 is returned as it is, with no scaling; only the toolkit's fallback
  // figures below are multiplied by the scale.
  if (auto frame = x11::frame_rect(gtk_widget_get_window(GTK_WIDGET(window_)))) return frame->size;
  const GdkRectangle rect = detail::frame_extents(window_);
  const double scale = scale_factor();
  return {detail::to_physical(rect.width, scale), detail::to_physical(rect.height, scale)};
}

PhysicalPosition Gtk3Window::inner_position() const {
  if (window_ == nullptr) return {};
  int x = 0, y = 0;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window_));
  if (auto origin = x11::widget_origin(child != nullptr ? child : GTK_WIDGET(window_))) return *origin;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk != nullptr) {
    gdk_window_get_origin(gdk, &x, &y);
    // Client-side decorations put the content inside the toplevel's own surface.
    if (child != nullptr) {
      // The allocation is the child's offset within the toplevel's surface. With the surface at
      // (100, 50), an offset of (10, 40) and scale 2, the result is (220, 180): the sum is taken
      // in logical pixels and scaled once.
      GtkAllocation allocation{};
      gtk_widget_get_allocation(child, &allocation);
      x += allocation.x;
      y += allocation.y;
    }
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  const double scale = scale_factor();
  return {detail::to_physical_signed(x, scale), detail::to_physical_signed(y, scale)};
}

PhysicalPosition Gtk3Window::outer_position() const {
  if (window_ == nullptr) return {};
  if (auto frame = x11::frame_rect(gtk_widget_get_window(GTK_WIDGET(window_)))) return frame->position;
  const GdkRectangle rect = detail::frame_extents(window_);
  const double scale = scale_factor();
  return {detail::to_physical_signed(rect.x, scale), detail::to_physical_signed(rect.y, scale)};
}

std::string Gtk3Window::title() const {
  const char* title = window_ != nullptr ? gtk_window_get_title(window_) : nullptr;
  // Building a std::string from a null pointer is undefined, so a missing title becomes an empty
  // string.
  return title != nullptr ? title : "";
}

// Gives 0 before the window is realized and after it is destroyed, so the minimized and fullscreen
// queries then answer false.
std::uint32_t Gtk3Window::state_flags() const {
  GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  return gdk != nullptr ? static_cast<std::uint32_t>(gdk_window_get_state(gdk)) : 0;
}

bool Gtk3Window::is_focused() const { return window_ != nullptr && gtk_window_is_active(window_); }
bool Gtk3Window::is_maximized() const { return window_ != nullptr && gtk_window_is_maximized(window_); }
bool Gtk3Window::is_minimized() const { return (state_flags() & GDK_WINDOW_STATE_ICONIFIED) != 0; }
bool Gtk3Window::is_fullscreen() const { return (state_flags() & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
// This is the widget's own show or hide flag, so a minimized window still counts as visible.
bool Gtk3Window::is_visible() const { return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Gtk3Window::is_resizable() const { return window_ != nullptr && gtk_window_get_resizable(window_); }
bool Gtk3Window::is_decorated() const { return window_ != nullptr && gtk_window_get_decorated(window_); }
// Reads the settings afresh instead of returning `dark_`, which holds only the value last compared
// by on_theme().
bool Gtk3Window::is_dark_theme() const { return detail::settings_prefer_dark(); }

void Gtk3Window::toggle_maximize() {
  if (window_ == nullptr) return;
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

void Gtk3Window::start_dragging() {
  if (window_ == nullptr) return;
  // The request comes through the bridge, long after the mouse press: use where the pointer is now.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is the primary mouse button. The pointer position is already in the root coordinates
  // this call expects, so no scaling is applied.
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

// While the window is attached, the toolkit runs on_destroy() during this call and `window_` is
// null afterwards, which makes a second call do nothing.
void Gtk3Window::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Returning FALSE lets GTK's default handling destroy the window, which then leads to
// on_destroy(). A detached window has no host to ask, so it does not hold up the close.
gboolean Gtk3Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<Gtk3Window*>(self);
  if (!window->attached_) return FALSE;
  // TRUE keeps the window open.
  return window->core_->on_close_requested(*window) ? FALSE : TRUE;
}

void Gtk3Window::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<Gtk3Window*>(self);
  // The order matters: report() sends nothing once detached, and detach() needs `window_` to
  // disconnect its handlers. The owner's callback runs last, when the queries already give their
  // empty values.
  window->report(window_event::Destroyed{});
  window->detach();
  window->window_ = nullptr;
  if (window->on_destroyed_) window->on_destroyed_(*window);
}

// Configure events arrive for moves and resizes alike, and sometimes with nothing changed, so each
// part is compared with the last known value: a pure move reports only Moved. The new value is
// stored before reporting, so an event raised during the report compares against it.
gboolean Gtk3Window::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<Gtk3Window*>(self);
  const PhysicalSize size = window->inner_size();
  const PhysicalPosition position = window->outer_position();
  if (size.width != window->last_size_.width || size.height != window->last_size_.height) {
    window->last_size_ = size;
    window->report(window_event::Resized{size});
  }
  if (position.x != window->last_position_.x || position.y != window->last_position_.y) {
    window->last_position_ = position;
    window->report(window_event::Moved{position});
  }
  // FALSE lets GTK's own configure handling run, which it needs to lay out the contents at the new
  // size.
  return FALSE;
}

gboolean Gtk3Window::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Gtk3Window*>(self)->report(window_event::Focused{true});
  return FALSE;
}

gboolean Gtk3Window::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<Gtk3Window*>(self)->report(window_event::Focused{false});
  return FALSE;
}

// The physical size goes along because it changes with the scale even when the logical size does
// not: 800 wide becomes 1600 when the scale goes from 1 to 2.
void Gtk3Window::on_scale_factor(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<Gtk3Window*>(self);
  window->report(window_event::ScaleChanged{window->scale_factor(), window->inner_size()});
}

void Gtk3Window::on_theme(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<Gtk3Window*>(self);
  const bool dark = detail::settings_prefer_dark();
  // Both settings signals land here, and a change need not alter the answer, as when one light
  // theme replaces another. Only a real switch between light and dark is reported.
  if (dark == window->dark_) return;
  window->dark_ = dark;
  window->report(window_event::ThemeChanged{dark});
}

// GTK has no separate maximise switch: a window the user cannot resize cannot be maximised either.
bool Gtk3Window::is_maximizable() const { return window_ != nullptr && gtk_window_get_resizable(window_); }

// GTK has no minimize switch to query, so the window's type hint decides: only a normal window
// counts, not a dialog or utility window.
bool Gtk3Window::is_minimizable() const {
  return window_ != nullptr && gtk_window_get_type_hint(window_) == GDK_WINDOW_TYPE_HINT_NORMAL;
}

bool Gtk3Window::is_closable() const { return window_ != nullptr && gtk_window_get_deletable(window_); }

bool Gtk3Window::is_enabled() const { return window_ != nullptr && gtk_widget_get_sensitive(GTK_WIDGET(window_)); }

// Reads the state the window manager has reported for the realized window, so it is false before
// realization.
bool Gtk3Window::is_always_on_top() const {
  GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE) != 0;
}

// Needs a realized window to locate; before that, after destruction, or when the display names no
// monitor, the result is empty.
std::optional<MonitorInfo> Gtk3Window::current_monitor() const {
  GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk) : nullptr;
  if (monitor == nullptr) return std::nullopt;
  return monitor_info(monitor);
}

}  // namespace velix::platform::gtk
