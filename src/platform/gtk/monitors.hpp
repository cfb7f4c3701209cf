// Displays and the mouse pointer as GDK reports them, turned into physical pixels.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "platform/platform.hpp"

namespace velix::platform::gtk {

/// A GDK monitor in physical pixels (GDK reports application pixels; each monitor has its own scale).
[[nodiscard]] MonitorInfo monitor_info(GdkMonitor* monitor);
/// Every monitor of the default display.
[[nodiscard]] std::vector<MonitorInfo> all_monitors();
/// The display's primary monitor; nullopt when the display names none.
[[nodiscard]] std::optional<MonitorInfo> primary_monitor_info();
/// The monitor whose physical area holds the point; nullopt outside every monitor.
[[nodiscard]] std::optional<MonitorInfo> monitor_at(double x, double y);
/// The mouse pointer's physical position on the desktop.
[[nodiscard]] PhysicalPosition pointer_position();

}  // namespace velix::platform::gtk
