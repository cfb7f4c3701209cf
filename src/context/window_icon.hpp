// The default window icon: the 32x32 image of the executable's icon group, compiled in as raw pixels.
#pragma once

#include "platform/platform.hpp"

namespace nubo {

/// The compiled-in 32x32 window icon: straight-alpha RGBA, rows top to bottom, 4,096 bytes.
[[nodiscard]] velix::platform::IconPixels default_window_icon() noexcept;

}  // namespace nubo
