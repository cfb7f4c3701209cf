// Native menus on GTK 3: menu bars above the web view, context menus, live item updates, accelerators on the
// window, and the predefined items' own jobs.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace velix::platform::gtk {

class Gtk3Window;
class Gtk3WebView;

/// Every menu widget the edition shows, and the ids they stand for. UI thread only.
class MenuWidgets {
 public:
  /// A window and its web view by label (nulls when there is none), and how to end the application.
  struct Targets {
    std::function<std::pair<Gtk3Window*, Gtk3WebView*>(std::string_view label)> find;
    std::function<void()> quit;
  };

  explicit MenuWidgets(Targets targets);
  ~MenuWidgets();
  MenuWidgets(const MenuWidgets&) = delete;
  MenuWidgets& operator=(const MenuWidgets&) = delete;

  /// Builds `menus` into `window`'s GtkMenuBar with its accelerators; nullopt takes the bar away. A bar already
  /// there stays with the widgets of every item whose shape (its id, kind and items below) did not change.
  void set_menu_bar(Gtk3Window& window, std::optional<std::vector<MenuEntry>> menus, MenuActivation on_activate);
  /// Gives every place of submenu `id` in `window`'s bar the items `children`, building only those whose shape
  /// changed; false when the bar has no such submenu.
  bool replace_children(std::string_view window, std::uint32_t id, const std::vector<MenuEntry>& children);
  /// Applies `state` to every widget of item `id`.
  void update(std::uint32_t id, const MenuItemState& state);
  /// Shows a context menu over `window`; `at` in logical pixels of its web view, else at the pointer.
  void popup(Gtk3Window& window, std::vector<MenuEntry> entries, std::optional<LogicalPosition> at,
             MenuActivation on_activate);
  /// Forgets the widgets of a destroyed window (the toolkit has destroyed them).
  void forget_window(const Gtk3Window& window);

  struct Built;

 private:
  Targets targets_;
  std::vector<std::shared_ptr<Built>> built_;
  /// Context menus end on an idle turn; it checks this is still here.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// A menu text as GTK labels take it: "&" marks the mnemonic as on Windows ("&&" is a literal "&"), and a
/// literal "_" is doubled.
[[nodiscard]] std::string mnemonic_label(std::string_view text);

/// Owns one cairo surface.
struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using IconSurface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
/// A menu icon's pixels fitted into 16 logical pixels at `scale` device pixels each (a device scale set on the
/// surface); nullptr when the image is unusable.
[[nodiscard]] IconSurface icon_surface(const MenuImage& image, int scale);

/// The freedesktop icon name shown for a page's native icon name, or nullptr when none fits.
[[nodiscard]] const char* freedesktop_icon_name(std::string_view native);

/// The GDK keyval and modifier mask of an accelerator; keyval 0 when the key has no GDK name.
[[nodiscard]] std::pair<guint, GdkModifierType> gdk_accelerator(const MenuAccelerator& accelerator);

}  // namespace velix::platform::gtk
