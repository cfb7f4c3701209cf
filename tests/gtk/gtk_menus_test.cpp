// GTK menu texts and icons without a display: "&" mnemonics turned into GTK's form, and icon pixels drawn at the
// window's scale.
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/menus.hpp"

namespace velix::platform::gtk {
namespace {

// An ampersand pair is taken left to right: in "A&&&B" the first two give one literal "&" and the
// third marks B, hence "A&_B". GTK reads a single underscore as its own mnemonic sign, so a
// literal one must come out doubled.
TEST(GtkMenuText, AmpersandMarksTheMnemonicAndDoubledIsLiteral) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"&File", "_File"},
      {"Save &As…", "Save _As…"},
      {"Fish && Chips", "Fish & Chips"},
      {"A&&&B", "A&_B"},
      {"&&", "&"},
      {"Trailing&", "Trailing&"},
      {"snake_case", "snake__case"},
      {"&_x", "__x"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(mnemonic_label(text), label) << text;
}

// Gives an opaque white image with four bytes per pixel. Widening to size_t before multiplying
// keeps the product out of 32-bit arithmetic.
MenuImage solid(std::uint32_t width, std::uint32_t height) {
  MenuImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(std::size_t{width} * height * 4, 0xff);
  return image;
}

// The longer side is fitted: 64x32 at scale 2 becomes 32x16 device pixels, which is 16x8 logical
// ones.
TEST(GtkMenuIcon, PixelsFollowTheScaleAndFillSixteenLogicalPixels) {
  struct Case {
    std::uint32_t width, height;
    int scale;
    int pixels_wide, pixels_high;
  };
  const Case cases[] = {
      {64, 64, 1, 16, 16}, {64, 64, 2, 32, 32}, {64, 64, 3, 48, 48},
      {64, 32, 2, 32, 16}, {8, 8, 1, 8, 8},     {8, 8, 2, 16, 16},  // a small image keeps its logical size
  };
  for (const auto& c : cases) {
    const IconSurface surface = icon_surface(solid(c.width, c.height), c.scale);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(surface.get()), c.pixels_wide) << c.width << " at " << c.scale;
    EXPECT_EQ(cairo_image_surface_get_height(surface.get()), c.pixels_high) << c.width << " at " << c.scale;
    double x = 0, y = 0;
    cairo_surface_get_device_scale(surface.get(), &x, &y);
    EXPECT_EQ(x, c.scale);
    EXPECT_EQ(y, c.scale);
  }
  // A 4x4 image needs 64 bytes; with 63 the result must be null rather than a read past the
  // buffer.
  MenuImage short_data = solid(4, 4);
  short_data.rgba.pop_back();
  EXPECT_EQ(icon_surface(short_data, 2), nullptr);
}

}  // namespace
}  // namespace velix::platform::gtk
