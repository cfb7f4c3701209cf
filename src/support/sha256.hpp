// SHA-256 (FIPS 180-4), small enough to own: the bundle hashes one script at build time and nothing here needs
// a crypto library.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velix {

/// A SHA-256 digest.
using Sha256Digest = std::array<std::uint8_t, 32>;

/// Incremental SHA-256 (https://csrc.nist.gov/pubs/fips/180-4/upd1/final, section 6.2).
class Sha256 {
 public:
  /// Adds bytes to the message.
  void update(std::span<const std::uint8_t> bytes);
  /// Adds the bytes of a text to the message.
  void update(std::string_view text);
  /// Pads the message and returns its digest; the object must not be used afterwards.
  [[nodiscard]] Sha256Digest finish();

 private:
  void compress(const std::uint8_t* block);

  // Initial hash value H(0), section 5.3.3.
  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t block_used_ = 0;
  std::uint64_t total_bytes_ = 0;
};

/// The SHA-256 digest of `bytes`.
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> bytes);
/// The SHA-256 digest of the bytes of `text`.
[[nodiscard]] Sha256Digest sha256(std::string_view text);

}  // namespace velix
