// The default window icon: the 32x32 image of the executable's icon group, compiled in as raw pixels.
#pragma once

#include <cstdint>
#include <span>

namespace velix {

/// Raw RGBA pixels (straight alpha, rows top to bottom) that live as long as the program.
struct IconPixels {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

/// The widest and tallest icon a window or menu takes: larger ones are refused, as a menu draws icons at 16
/// pixels and a window's at most at a few hundred.
inline constexpr std::uint32_t max_icon_side = 4096;

}  // namespace velix

namespace nubo {

/// The compiled-in 32x32 window icon: straight-alpha RGBA, rows top to bottom, 4,096 bytes.
[[nodiscard]] velix::IconPixels default_window_icon() noexcept;

}  // namespace nubo
