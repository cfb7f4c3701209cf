// Tests of the committed icon files (PNGs, icon.ico, icon.icns) and of the compiled-in window icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_reader.hpp"
#include "context/window_icon.hpp"
#include "png_reader.hpp"

namespace nubo::test {
namespace {

// Compares the committed icon images with each other and with the pixels built into the program.
// The tests load files from icons_dir, walk the .ico and .icns containers with ByteReader, and
// hand PNG data to the libpng-based reader. The PngCase tables give the expected files and sizes,
// and group_order also fixes the .ico walk. Reads past the end return zeros, so ok() is checked
// before a length or offset just read is used.
const std::filesystem::path icons_dir{NUBO_ICONS_DIR};

// A missing file is recorded as a non-fatal failure, because GoogleTest's fatal assertions need a
// void function. The caller goes on with an empty buffer, which its own checks then reject.
std::vector<std::uint8_t> load(const std::string& name) {
  auto bytes = read_file(icons_dir / name);
  if (!bytes) ADD_FAILURE() << "cannot read icons/" << name;
  return bytes.value_or(std::vector<std::uint8_t>{});
}

struct PngCase {
  const char* file;
  std::uint32_t size;
};

// The icon group lists the images in this order, and windres numbers the icon resources in the
// order of the .ico directory, so icon.ico must keep it.
constexpr std::array<PngCase, 6> group_order{{
    {"32x32.png", 32},
    {"16x16.png", 16},
    {"24x24.png", 24},
    {"48x48.png", 48},
    {"64x64.png", 64},
    {"256x256.png", 256},
}};

// The installer's extra images, beside the six of the icon group.
constexpr std::array<PngCase, 2> installer_only{{
    {"128x128.png", 128},
    {"128x128@2x.png", 256},
}};

// The ASSERT leaves only this helper, so one undecodable file does not stop the checks on the
// others.
void expect_rgba_tile(const PngCase& c) {
  SCOPED_TRACE(c.file);
  const auto png = load(c.file);
  const auto image = decode_png_rgba(png);
  ASSERT_TRUE(image.has_value()) << image.error();
  EXPECT_EQ(image->header.width, c.size);
  EXPECT_EQ(image->header.height, c.size);
  EXPECT_EQ(image->header.bit_depth, 8);
  EXPECT_EQ(image->header.colour_type, 6);
  EXPECT_EQ(image->header.interlace, 0);
  // The artwork is a rounded tile: transparent at the corners, opaque in the middle.
  const std::size_t last = (std::size_t{c.size} * c.size - 1) * 4;
  // At size 32 the centre pixel starts at (16 * 32 + 16) * 4 = 2112, so its alpha is byte 2115;
  // the last pixel starts at 4092.
  const std::size_t centre = (std::size_t{c.size} / 2 * c.size + c.size / 2) * 4;
  EXPECT_EQ(image->rgba[3], 0);
  EXPECT_EQ(image->rgba[last + 3], 0);
  EXPECT_EQ(image->rgba[centre + 3], 255);
}

TEST(IconFiles, EveryPngIsEightBitRgbaAtItsSize) {
  for (const auto& c : group_order) expect_rgba_tile(c);
  for (const auto& c : installer_only) expect_rgba_tile(c);
}

TEST(IconFiles, IcoListsTheSixPngsInGroupOrder) {
  const auto ico = load("icon.ico");
  ByteReader in(ico);
  EXPECT_EQ(in.u16le(), 0);  // reserved
  EXPECT_EQ(in.u16le(), 1);  // type: icon
  ASSERT_EQ(in.u16le(), group_order.size());
  // The first image follows the 6-byte header and six 16-byte entries, at 6 + 96 = 102.
  std::size_t expected_offset = 6 + 16 * group_order.size();
  for (const auto& c : group_order) {
    SCOPED_TRACE(c.file);
    const auto png = load(c.file);
    // The size fields are one byte wide, so 256 does not fit and is stored as 0.
    const std::uint8_t dim = c.size == 256 ? 0 : static_cast<std::uint8_t>(c.size);
    EXPECT_EQ(in.u8(), dim);    // width
    EXPECT_EQ(in.u8(), dim);    // height
    EXPECT_EQ(in.u8(), 0);      // colour count
    EXPECT_EQ(in.u8(), 0);      // reserved
    EXPECT_EQ(in.u16le(), 1);   // planes
    EXPECT_EQ(in.u16le(), 32);  // bit count
    const std::uint32_t bytes = in.u32le();
    const std::uint32_t offset = in.u32le();
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(bytes, png.size());
    EXPECT_EQ(offset, expected_offset);  // images packed in directory order, nothing in between
    // A second reader follows the offset while `in` stays at the next directory entry. An offset
    // beyond the end makes it fail from the start.
    ByteReader image(ico, offset);
    const auto stored = image.bytes(bytes);
    ASSERT_TRUE(image.ok());
    // With both end iterators given, a difference in length fails too.
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), png.begin(), png.end()));
    expected_offset += bytes;
  }
  // The last image must end exactly where the file does.
  EXPECT_EQ(expected_offset, ico.size());
}

TEST(IconFiles, IcnsHoldsPngEntriesOfTheSizeTheirTypeNames) {
  struct IcnsType {
    const char* code;
    std::uint32_t size;
  };
  constexpr std::array<IcnsType, 11> known{{{"icp4", 16},
                                            {"icp5", 32},
                                            {"icp6", 64},
                                            {"ic07", 128},
                                            {"ic08", 256},
                                            {"ic09", 512},
                                            {"ic10", 1024},
                                            {"ic11", 32},
                                            {"ic12", 64},
                                            {"ic13", 256},
                                            {"ic14", 512}}};
  const auto icns = load("icon.icns");
  ByteReader in(icns);
  const auto magic = in.bytes(4);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(std::string(magic.begin(), magic.end()), "icns");
  // The total length counts the whole file, including the magic and the length field itself.
  EXPECT_EQ(in.u32be(), icns.size());
  std::vector<std::string> codes;
  while (in.ok() && in.remaining() > 0) {
    const auto code_bytes = in.bytes(4);
    const std::uint32_t length = in.u32be();
    ASSERT_TRUE(in.ok());
    // The length includes the entry's own 8-byte header; anything smaller would make the unsigned
    // length - 8 wrap around.
    ASSERT_GE(length, 8u);
    const auto data = in.bytes(length - 8);
    ASSERT_TRUE(in.ok()) << "entry runs past the end of the file";
    const std::string code(code_bytes.begin(), code_bytes.end());
    SCOPED_TRACE(code);
    codes.push_back(code);
    const auto type = std::find_if(known.begin(), known.end(), [&](const IcnsType& t) { return code == t.code; });
    ASSERT_NE(type, known.end()) << "not a PNG-based icns type";
    // This reads the whole PNG and checks its CRCs, but unlike decode_png_rgba it also accepts
    // other colour types and interlacing.
    const auto header = read_png_header(data);
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_EQ(header->width, type->size);
    EXPECT_EQ(header->height, type->size);
  }
  for (const char* needed : {"icp4", "icp5", "icp6", "ic07", "ic08"})
    EXPECT_NE(std::find(codes.begin(), codes.end(), needed), codes.end()) << needed;
}

TEST(WindowIcon, IsTheThirtyTwoPixelPngPixelForPixel) {
  const auto png = load("32x32.png");
  const auto image = decode_png_rgba(png);
  ASSERT_TRUE(image.has_value()) << image.error();
  const velix::IconPixels icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // Both sizes are fatal checks because the loop below indexes the two buffers together.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  ASSERT_EQ(image->rgba.size(), 4096u);
  for (std::size_t i = 0; i < icon.rgba.size(); ++i) {
    if (icon.rgba[i] != image->rgba[i]) {
      // A row takes 32 * 4 = 128 bytes, so i = 130 is reported as pixel (0, 1), channel 2.
      ADD_FAILURE() << "pixel (" << i / 4 % 32 << ", " << i / 128 << ") channel " << i % 4 << ": compiled-in "
                    << int{icon.rgba[i]} << ", PNG " << int{image->rgba[i]};
      break;
    }
  }
}

}  // namespace
}  // namespace nubo::test
