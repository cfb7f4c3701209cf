// An image a page keeps on the host: RGBA pixels held in the calling window's resource table ("image" service;
// menu icons use them too).
#pragma once

#include <cstdint>
#include <vector>

namespace velix::builtin {

/// Straight-alpha RGBA, 4 bytes per pixel, rows top to bottom; rgba.size() == width * height * 4.
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace velix::builtin
