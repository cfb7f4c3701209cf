// DPI arithmetic of the Win32 edition: logical to physical pixels, scale factors and the popup point, without
// Windows headers so that it is tested on every build.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

namespace velix::platform::win32 {

/// The DPI at which one logical pixel is one physical pixel.
inline constexpr std::uint32_t default_dpi = 96;

/// The scale factor of a DPI (1 at 96, 1.5 at 144).
[[nodiscard]] double scale_factor(std::uint32_t dpi);

/// A logical length in physical pixels at `dpi`, rounded to the nearest pixel and clamped to the 32-bit signed
/// range (a window size never overflows the window system's coordinates).
[[nodiscard]] std::int32_t to_physical(double logical, std::uint32_t dpi);

/// A logical size in physical pixels at `dpi`; negative lengths count as zero.
[[nodiscard]] PhysicalSize to_physical(LogicalSize size, std::uint32_t dpi);

/// A logical point in physical pixels at `dpi`, each coordinate rounded and clamped to the 32-bit signed range:
/// where a context menu opens inside the client area.
[[nodiscard]] PhysicalPosition to_physical(LogicalPosition point, std::uint32_t dpi);

/// The thickness of a window's frame (title bar, borders, menu bar) on each side, in physical pixels.
struct FrameInsets {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

/// The outer size of a window whose client area is `inner`: what WM_GETMINMAXINFO's minimum track size needs.
[[nodiscard]] PhysicalSize outer_size(PhysicalSize inner, FrameInsets frame);

}  // namespace velix::platform::win32
