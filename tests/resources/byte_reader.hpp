// Bounds-checked reading of little- and big-endian binary files for the icon and resource tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace nubo::test {

/// Reads a whole file into a buffer of exactly its size, so sanitizers catch any over-read.
[[nodiscard]] inline std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bytes.shrink_to_fit();
  return bytes;
}

/// Sequential reader; a read past the end yields zeros and latches `ok()` to false.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {
    if (pos > bytes.size()) fail();
  }

  /// Next byte.
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  /// Next little-endian 16-bit word.
  std::uint16_t u16le() { return static_cast<std::uint16_t>(take(2)); }
  /// Next little-endian 32-bit word.
  std::uint32_t u32le() { return static_cast<std::uint32_t>(take(4)); }
  /// Next big-endian 32-bit word.
  std::uint32_t u32be() {
    const auto le = take(4);
    return static_cast<std::uint32_t>(((le & 0xFF) << 24) | ((le & 0xFF00) << 8) | ((le >> 8) & 0xFF00) | (le >> 24));
  }
  /// The next `n` bytes (empty on over-read).
  std::span<const std::uint8_t> bytes(std::size_t n) {
    if (!ok_ || n > bytes_.size() - pos_) return fail(), std::span<const std::uint8_t>{};
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  /// Moves to the next multiple of 4 from the start of the buffer.
  void align4() {
    const std::size_t aligned = (pos_ + 3) & ~std::size_t{3};
    if (aligned > bytes_.size()) return fail();
    pos_ = aligned;
  }
  /// Moves to an absolute offset.
  void seek(std::size_t pos) {
    if (pos > bytes_.size()) return fail();
    pos_ = pos;
  }
  [[nodiscard]] std::size_t pos() const { return pos_; }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - pos_; }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  std::uint64_t take(std::size_t n) {
    if (!ok_ || n > bytes_.size() - pos_) return fail(), 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += n;
    return value;
  }
  void fail() { ok_ = false; }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace nubo::test
