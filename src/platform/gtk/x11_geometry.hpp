// Positions read from the X server in the physical pixels it works in: GDK's whole logical coordinates, multiplied
// by an integer scale, lose every odd pixel.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/platform.hpp"

namespace velix::platform::gtk::x11 {

/// A rectangle on the screen in physical pixels.
struct ScreenRect {
  PhysicalPosition position;
  PhysicalSize size;
};

/// Where the X server has the pointer on the screen; nullopt on a display that is not X11.
[[nodiscard]] std::optional<PhysicalPosition> pointer_position(GdkDisplay* display);
/// Where `widget`'s top-left corner is on the screen; nullopt on a display that is not X11 or before the widget's
/// toplevel is realized.
[[nodiscard]] std::optional<PhysicalPosition> widget_origin(GtkWidget* widget);
/// The window manager's frame around the toplevel `window` (the toplevel itself when nothing frames it), border
/// included; nullopt on a display that is not X11 or when the window is gone.
[[nodiscard]] std::optional<ScreenRect> frame_rect(GdkWindow* window);

}  // namespace velix::platform::gtk::x11
