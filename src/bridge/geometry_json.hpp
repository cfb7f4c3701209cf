// The JSON forms pages get for physical positions and sizes, in event payloads and in command answers alike.
#pragma once

#include "platform/platform.hpp"
#include "support/payload.hpp"

namespace velix {

/// {"x", "y"} in physical pixels.
[[nodiscard]] inline Json position_json(platform::PhysicalPosition position) {
  return Json{{"x", position.x}, {"y", position.y}};
}

/// {"width", "height"} in physical pixels.
[[nodiscard]] inline Json size_json(platform::PhysicalSize size) {
  return Json{{"width", size.width}, {"height", size.height}};
}

}  // namespace velix
