// One native GTK window: its settings at creation, its state for the core, and its events for the host.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/gtk/errors.hpp"
#include "platform/platform.hpp"

namespace velix::platform::gtk {

/// A GtkWindow made from a WindowSpec. The toolkit owns the widget; this object watches it.
class Gtk3Window final : public Window {
 public:
  /// Called once the toolkit has destroyed the window, after the host heard of it.
  using DestroyedHandler = std::function<void(Gtk3Window&)>;

  /// Creates the toplevel with title, sizes, flags and icon, not yet shown.
  Gtk3Window(const WindowSpec& spec, Core& core, DestroyedHandler on_destroyed);
  ~Gtk3Window() override;
  Gtk3Window(const Gtk3Window&) = delete;
  Gtk3Window& operator=(const Gtk3Window&) = delete;

  /// The toplevel widget; valid until the window is destroyed.
  [[nodiscard]] GtkWindow* native() const { return window_; }
  /// Shows the window (with its child) as its WindowSpec asks: visible, focused, maximized, fullscreen.
  void show(const WindowSpec& spec);
  /// Stops reporting to the host; the window is gone or going.
  void detach();
  /// Puts `content` (the web view) in the client area, below the menu bar's place.
  void set_content(GtkWidget* content);
  /// Puts `bar` above the content, destroying the bar that was there; nullptr leaves none.
  void set_menu_bar(GtkWidget* bar);

  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] double scale_factor() const override;
  [[nodiscard]] PhysicalSize inner_size() const override;
  [[nodiscard]] PhysicalSize outer_size() const override;
  [[nodiscard]] PhysicalPosition inner_position() const override;
  [[nodiscard]] PhysicalPosition outer_position() const override;
  [[nodiscard]] std::string title() const override;
  [[nodiscard]] bool is_focused() const override;
  [[nodiscard]] bool is_maximized() const override;
  [[nodiscard]] bool is_minimized() const override;
  [[nodiscard]] bool is_fullscreen() const override;
  [[nodiscard]] bool is_visible() const override;
  [[nodiscard]] bool is_resizable() const override;
  [[nodiscard]] bool is_decorated() const override;
  [[nodiscard]] bool is_dark_theme() const override;
  [[nodiscard]] bool is_maximizable() const override;
  [[nodiscard]] bool is_minimizable() const override;
  [[nodiscard]] bool is_closable() const override;
  [[nodiscard]] bool is_enabled() const override;
  [[nodiscard]] bool is_always_on_top() const override;
  [[nodiscard]] std::optional<MonitorInfo> current_monitor() const override;
  void toggle_maximize() override;
  void start_dragging() override;
  void destroy() override;

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_scale_factor(GObject* object, GParamSpec* pspec, gpointer self);
  static void on_theme(GObject* object, GParamSpec* pspec, gpointer self);
  [[nodiscard]] std::uint32_t state_flags() const;
  void report(const WindowEvent& event);

  std::string label_;
  GtkWindow* window_ = nullptr;
  // The client area: a vertical box with the menu bar (when there is one) above the web view. Always there, so
  // attaching a bar never moves the web view to another parent.
  GtkWidget* layout_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  Core* core_ = nullptr;
  DestroyedHandler on_destroyed_;
  ObjectPtr<GdkPixbuf> icon_;
  PhysicalSize last_size_{};
  PhysicalPosition last_position_{};
  bool dark_ = false;
  bool attached_ = true;
};

}  // namespace velix::platform::gtk
