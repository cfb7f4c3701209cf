// PNG reading for the tests, independent of the build-time decoder: libpng, 8-bit RGBA images only.
#include "png_reader.hpp"

#include <png.h>

#include <cstring>

namespace nubo::test {
namespace {

// What libpng reads from, and the text of the error that stopped it.
struct Source {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  std::string error;
};

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->position < count) png_error(png, "truncated PNG");
  std::memcpy(out, source->bytes.data() + source->position, count);
  source->position += count;
}

[[noreturn]] void record_error(png_structp png, png_const_charp message) {
  static_cast<Source*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// The read structures, freed on every path.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// What a read produces; owned by the caller so that libpng's longjmp skips no destructor.
struct Decoded {
  PngHeader header;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
};

// Runs libpng over the whole file: every chunk is read and its CRC checked, ancillary ones included. With
// `rgba`, only a non-interlaced 8-bit RGBA image is accepted and its pixels are kept. libpng reports errors by
// longjmp to this frame: returns false with the message in `source.error`.
bool run(Reader& reader, Source& source, Decoded& out, bool rgba) {
  if (setjmp(png_jmpbuf(reader.png)) != 0) return false;
  png_set_read_fn(reader.png, &source, read_bytes);
  png_set_crc_action(reader.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(reader.png, reader.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0, compression = 0, filter = 0;
  png_get_IHDR(reader.png, reader.info, &width, &height, &depth, &colour, &interlace, &compression, &filter);
  out.header = {width,
                height,
                static_cast<std::uint8_t>(depth),
                static_cast<std::uint8_t>(colour),
                static_cast<std::uint8_t>(compression),
                static_cast<std::uint8_t>(filter),
                static_cast<std::uint8_t>(interlace)};
  if (rgba && (depth != 8 || colour != PNG_COLOR_TYPE_RGBA || interlace != PNG_INTERLACE_NONE))
    png_error(reader.png, "not a non-interlaced 8-bit RGBA PNG");
  if (width > 4096 || height > 4096) png_error(reader.png, "bad image size");
  const std::size_t stride = png_get_rowbytes(reader.png, reader.info);
  if (rgba) {
    out.pixels.resize(stride * height);
    out.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) out.rows[y] = out.pixels.data() + y * stride;
    png_read_image(reader.png, out.rows.data());
  } else {
    // Only the chunks matter here: one row's room, reused for every row of every pass.
    out.pixels.resize(stride);
    const int passes = png_set_interlace_handling(reader.png);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(reader.png, out.pixels.data(), nullptr);
    out.pixels.clear();
  }
  png_read_end(reader.png, nullptr);
  if (source.position != source.bytes.size()) png_error(reader.png, "data after IEND");
  return true;
}

std::expected<Decoded, std::string> read_png(std::span<const std::uint8_t> png, bool rgba) {
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) return std::unexpected("not a PNG signature");
  Source source{png, 0, {}};
  Reader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, record_error, ignore_warning);
  if (reader.png != nullptr) reader.info = png_create_info_struct(reader.png);
  if (reader.info == nullptr) return std::unexpected("libpng could not start");
  Decoded out;
  if (!run(reader, source, out, rgba)) return std::unexpected(source.error);
  return out;
}

}  // namespace

std::expected<PngHeader, std::string> read_png_header(std::span<const std::uint8_t> png) {
  auto decoded = read_png(png, false);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return decoded->header;
}

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png) {
  auto decoded = read_png(png, true);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return RgbaImage{decoded->header, std::move(decoded->pixels)};
}

}  // namespace nubo::test
