// A small PNG reader for the tests, independent of the build-time decoder: 8-bit RGBA only.
#include "png_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "byte_reader.hpp"

namespace nubo::test {
namespace {

constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Chunks {
  PngHeader header;
  std::vector<std::uint8_t> idat;
};

std::uint32_t fourcc(std::span<const std::uint8_t> type) {
  return std::uint32_t{type[0]} << 24 | std::uint32_t{type[1]} << 16 | std::uint32_t{type[2]} << 8 | type[3];
}

constexpr std::uint32_t chunk_ihdr = 0x49484452, chunk_idat = 0x49444154, chunk_iend = 0x49454E44;

// https://www.w3.org/TR/png-3/#5Chunk-layout: length, type, data, CRC over type and data.
std::expected<Chunks, std::string> read_chunks(std::span<const std::uint8_t> png) {
  ByteReader in(png);
  const auto signature = in.bytes(png_signature.size());
  if (!in.ok() || !std::equal(signature.begin(), signature.end(), png_signature.begin()))
    return std::unexpected("not a PNG signature");
  Chunks out;
  bool seen_header = false;
  while (true) {
    const std::uint32_t length = in.u32be();
    const auto type_and_data = in.bytes(std::size_t{4} + length);
    const std::uint32_t crc = in.u32be();
    if (!in.ok()) return std::unexpected("truncated chunk");
    const auto computed = ::crc32(::crc32(0, nullptr, 0), type_and_data.data(), static_cast<uInt>(type_and_data.size()));
    if (computed != crc) return std::unexpected("chunk CRC mismatch");
    const std::uint32_t type = fourcc(type_and_data.first(4));
    const auto data = type_and_data.subspan(4);
    if (!seen_header && type != chunk_ihdr) return std::unexpected("IHDR is not the first chunk");
    if (type == chunk_ihdr) {
      if (seen_header || data.size() != 13) return std::unexpected("bad IHDR chunk");
      ByteReader h(data);
      out.header = {h.u32be(), h.u32be(), h.u8(), h.u8(), h.u8(), h.u8(), h.u8()};
      seen_header = true;
    } else if (type == chunk_idat) {
      out.idat.insert(out.idat.end(), data.begin(), data.end());
    } else if (type == chunk_iend) {
      if (in.remaining() != 0) return std::unexpected("data after IEND");
      return out;
    }
  }
}

// https://www.w3.org/TR/png-3/#9Filter-type-4-Paeth
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

}  // namespace

std::expected<PngHeader, std::string> read_png_header(std::span<const std::uint8_t> png) {
  auto chunks = read_chunks(png);
  if (!chunks) return std::unexpected(chunks.error());
  return chunks->header;
}

std::expected<RgbaImage, std::string> decode_png_rgba(std::span<const std::uint8_t> png) {
  auto chunks = read_chunks(png);
  if (!chunks) return std::unexpected(chunks.error());
  const PngHeader& h = chunks->header;
  if (h.bit_depth != 8 || h.colour_type != 6 || h.compression != 0 || h.filter != 0 || h.interlace != 0)
    return std::unexpected("not a non-interlaced 8-bit RGBA PNG");
  if (h.width == 0 || h.height == 0 || h.width > 4096 || h.height > 4096) return std::unexpected("bad image size");
  constexpr std::size_t bpp = 4;
  const std::size_t stride = std::size_t{h.width} * bpp;
  std::vector<std::uint8_t> filtered(h.height * (stride + 1));
  uLongf filtered_size = static_cast<uLongf>(filtered.size());
  if (::uncompress(filtered.data(), &filtered_size, chunks->idat.data(), static_cast<uLong>(chunks->idat.size())) !=
          Z_OK ||
      filtered_size != filtered.size())
    return std::unexpected("image data does not inflate to the image size");

  // https://www.w3.org/TR/png-3/#9Filter-types: undo each row's filter against the row above.
  RgbaImage image{h, std::vector<std::uint8_t>(h.height * stride)};
  for (std::size_t y = 0; y < h.height; ++y) {
    const std::uint8_t filter_type = filtered[y * (stride + 1)];
    const std::uint8_t* in = &filtered[y * (stride + 1) + 1];
    std::uint8_t* row = &image.rgba[y * stride];
    const std::uint8_t* above = y > 0 ? row - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0;
      const int b = above ? above[i] : 0;
      const int c = above && i >= bpp ? above[i - bpp] : 0;
      int predictor = 0;
      switch (filter_type) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: predictor = paeth(a, b, c); break;
        default: return std::unexpected("unknown row filter");
      }
      row[i] = static_cast<std::uint8_t>(in[i] + predictor);
    }
  }
  return image;
}

}  // namespace nubo::test
