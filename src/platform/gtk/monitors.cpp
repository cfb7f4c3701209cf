// Displays and the mouse pointer as GDK reports them, turned into physical pixels.
#include "platform/gtk/monitors.hpp"

#include <cmath>

#include "platform/gtk/x11_geometry.hpp"

namespace velix::platform::gtk {
namespace {

// Converts GDK's application pixels to physical ones by multiplying positions and sizes by a
// monitor's integer scale. Lookups go through monitor_info, so monitor_at tests its point against
// the same rectangles that callers receive. Nothing is cached: each call asks GDK again, and
// without a default display the results are an empty list, nullopt or a default position.
std::int32_t scaled(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
// The check comes before the cast because a negative size would wrap to a huge unsigned value.
std::uint32_t scaled_size(int logical, int scale) {
  return logical > 0 ? static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale) : 0;
}

// Right and bottom edges are excluded, so a monitor at 0 with width 1920 holds 1919.5 but not
// 1920. Adding in double keeps a negative position from wrapping against the unsigned size.
bool holds(const MonitorInfo& monitor, double x, double y) {
  return x >= monitor.position.x && y >= monitor.position.y &&
         x < static_cast<double>(monitor.position.x) + monitor.size.width &&
         y < static_cast<double>(monitor.position.y) + monitor.size.height;
}

}  // namespace

MonitorInfo monitor_info(GdkMonitor* monitor) {
  MonitorInfo info;
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  info.position = {scaled(area.x, scale), scaled(area.y, scale)};
  info.size = {scaled_size(area.width, scale), scaled_size(area.height, scale)};
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  info.work_area_position = {scaled(work.x, scale), scaled(work.y, scale)};
  info.work_area_size = {scaled_size(work.width, scale), scaled_size(work.height, scale)};
  info.scale_factor = scale;
  // The model names the device ("DELL U2720Q"); X servers without EDID (Xvfb) have none.
  if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') info.name = model;
  return info;
}

std::vector<MonitorInfo> all_monitors() {
  std::vector<MonitorInfo> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_info(monitor));
  }
  return monitors;
}

std::optional<MonitorInfo> primary_monitor_info() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (primary == nullptr) return std::nullopt;
  return monitor_info(primary);
}

std::optional<MonitorInfo> monitor_at(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // Each monitor is scaled on its own, so areas can overlap: 1920 wide at scale 2 covers 0 to
  // 3840, while a scale 1 neighbour at 1920 starts inside it. The first in GDK's order wins.
  for (auto& monitor : all_monitors()) {
    if (holds(monitor, x, y)) return monitor;
  }
  return std::nullopt;
}

PhysicalPosition pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  if (auto exact = x11::pointer_position(display)) return *exact;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The point is still in application pixels here, so GDK must find the monitor; monitor_at
  // expects physical ones.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  return {scaled(x, scale), scaled(y, scale)};
}

}  // namespace velix::platform::gtk
