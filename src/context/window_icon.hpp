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

}  // namespace velix

namespace nubo {

/// The compiled-in 32x32 window icon: straight-alpha RGBA, rows top to bottom, 4,096 bytes.
[[nodiscard]] velix::IconPixels default_window_icon() noexcept;

}  // namespace nubo
