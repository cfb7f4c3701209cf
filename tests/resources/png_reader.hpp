// PNG reading for the tests, independent of the build-time decoder: libpng, 8-bit RGBA images only.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace nubo::test {

/// The fields of a PNG's IHDR chunk.
struct PngHeader {
  std::uint32_t width = 0, height = 0;
  std::uint8_t bit_depth = 0, colour_type = 0, compression = 0, filter = 0, interlace = 0;
};

/// A decoded image: straight-alpha RGBA, rows top to bottom.
struct RgbaImage {
  PngHeader header;
  std::vector<std::uint8_t> rgba;
};

/// Reads the whole PNG, checking the signature and every chunk's CRC, and returns the IHDR fields.
[[nodiscard]] std::expected<PngHeader, std::string> read_png_header(std::span<const std::uint8_t> png);

/// Decodes a non-interlaced 8-bit RGBA PNG.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace nubo::test
