// Positions read from the X server in physical pixels.
#include "platform/gtk/x11_geometry.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace velix::platform::gtk::x11 {
namespace {

Display* xdisplay(GdkDisplay* display) {
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// The surface's origin on the root window; the window may be gone by now, so X errors are trapped.
std::optional<PhysicalPosition> surface_origin(GdkWindow* window) {
  GdkDisplay* display = window != nullptr ? gdk_window_get_display(window) : nullptr;
  Display* x = xdisplay(display);
  if (x == nullptr || !gdk_window_has_native(window)) return std::nullopt;
  gdk_x11_display_error_trap_push(display);
  int root_x = 0, root_y = 0;
  ::Window child = 0;
  const Bool same_screen =
      XTranslateCoordinates(x, GDK_WINDOW_XID(window), DefaultRootWindow(x), 0, 0, &root_x, &root_y, &child);
  if (gdk_x11_display_error_trap_pop(display) != 0 || !same_screen) return std::nullopt;
  return PhysicalPosition{root_x, root_y};
}

}  // namespace

std::optional<PhysicalPosition> pointer_position(GdkDisplay* display) {
  Display* x = xdisplay(display);
  if (x == nullptr) return std::nullopt;
  ::Window root = 0, child = 0;
  int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &window_x, &window_y, &mask))
    return std::nullopt;
  return PhysicalPosition{root_x, root_y};
}

std::optional<PhysicalPosition> widget_origin(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (top == nullptr || !gtk_widget_is_toplevel(top)) return std::nullopt;
  auto origin = surface_origin(gtk_widget_get_window(top));
  if (!origin) return std::nullopt;
  // Widget allocations are whole logical pixels, so at an integer scale their offsets are exact.
  int x = 0, y = 0;
  if (widget != top && !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return std::nullopt;
  const int scale = gtk_widget_get_scale_factor(widget);
  return PhysicalPosition{origin->x + x * scale, origin->y + y * scale};
}

std::optional<ScreenRect> frame_rect(GdkWindow* window) {
  GdkDisplay* display = window != nullptr ? gdk_window_get_display(window) : nullptr;
  Display* x = xdisplay(display);
  if (x == nullptr || !gdk_window_has_native(window)) return std::nullopt;
  gdk_x11_display_error_trap_push(display);
  // A reparenting window manager puts the toplevel inside its frame, a child of the root window.
  ::Window frame = GDK_WINDOW_XID(window);
  const ::Window root_window = DefaultRootWindow(x);
  for (int depth = 0; depth < 16; ++depth) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, frame, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == root_window) break;
    frame = parent;
  }
  ::Window root = 0, child = 0;
  int parent_x = 0, parent_y = 0, root_x = 0, root_y = 0;
  unsigned int width = 0, height = 0, border = 0, bits = 0;
  const Status read = XGetGeometry(x, frame, &root, &parent_x, &parent_y, &width, &height, &border, &bits);
  const Bool same_screen = read != 0 && XTranslateCoordinates(x, frame, root_window, 0, 0, &root_x, &root_y, &child);
  if (gdk_x11_display_error_trap_pop(display) != 0 || !same_screen) return std::nullopt;
  // (0, 0) of a window is inside its border.
  const auto edge = static_cast<int>(border);
  return ScreenRect{{root_x - edge, root_y - edge}, {width + 2 * border, height + 2 * border}};
}

}  // namespace velix::platform::gtk::x11
