// DPI arithmetic of the Win32 edition.
#include "platform/win32/dpi.hpp"

#include <cmath>
#include <limits>

namespace velix::platform::win32 {

namespace {

// Converts logical lengths to physical pixels and adds window frames, keeping results within the
// signed 32-bit range. Sizes and points both go through the scalar to_physical, which rounds and
// then clamps here; sizes also turn negatives into zero, while points keep them. The bounds are
// tested before the cast because casting an out-of-range double is undefined, and NaN becomes 0.
std::int32_t clamp_i32(double value) {
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(value)) return 0;
  if (value <= low) return std::numeric_limits<std::int32_t>::min();
  if (value >= high) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::uint32_t non_negative(std::int32_t value) { return value < 0 ? 0U : static_cast<std::uint32_t>(value); }

}  // namespace

double scale_factor(std::uint32_t dpi) { return static_cast<double>(dpi) / default_dpi; }

std::int32_t to_physical(double logical, std::uint32_t dpi) {
  // Halves round away from zero: 33 at 144 DPI is 49.5 and gives 50, and -33 gives -50.
  return clamp_i32(std::round(logical * static_cast<double>(dpi) / default_dpi));
}

PhysicalSize to_physical(LogicalSize size, std::uint32_t dpi) {
  return {non_negative(to_physical(size.width, dpi)), non_negative(to_physical(size.height, dpi))};
}

PhysicalPosition to_physical(LogicalPosition point, std::uint32_t dpi) {
  return {to_physical(point.x, dpi), to_physical(point.y, dpi)};
}

PhysicalSize outer_size(PhysicalSize inner, FrameInsets frame) {
  const auto grow = [](std::uint32_t length, std::int32_t before, std::int32_t after) {
    // The sum is taken in 64 bits because an unsigned length plus two insets can leave the 32-bit
    // range before it is clamped.
    const std::int64_t total = static_cast<std::int64_t>(length) + before + after;
    if (total < 0) return 0U;
    if (total > std::numeric_limits<std::int32_t>::max())
      return static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(total);
  };
  return {grow(inner.width, frame.left, frame.right), grow(inner.height, frame.top, frame.bottom)};
}

}  // namespace velix::platform::win32
