// Z85 encoder and decoder, following the reference algorithm of ZeroMQ RFC 32.
#include "support/z85.hpp"

#include <array>

namespace velix {
namespace {

// https://rfc.zeromq.org/spec/32/#formal-specification: the 85 characters, value 0 first.
constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Character → value, 0xFF for characters outside the alphabet.
constexpr std::array<std::uint8_t, 256> decoder = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(0xFF);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}();

}  // namespace

std::expected<std::string, Z85Error> z85_encode(std::span<const std::uint8_t> bytes) {
  // "The binary frame SHALL have a length that is divisible by 4 with no remainder."
  if (bytes.size() % 4 != 0) return std::unexpected(Z85Error{"Z85 input length must be a multiple of 4"});
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Each 4 bytes are one 32-bit big-endian value, written as 5 base-85 digits, most significant first.
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> digits{};
    for (std::size_t d = 5; d-- > 0;) {
      digits[d] = alphabet[value % 85];
      value /= 85;
    }
    out.append(digits.data(), digits.size());
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, Z85Error> z85_decode(std::string_view text) {
  // "The string frame SHALL have a length that is divisible by 5 with no remainder."
  if (text.size() % 5 != 0) return std::unexpected(Z85Error{"Z85 input length must be a multiple of 5"});
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      const std::uint8_t digit = decoder[static_cast<unsigned char>(text[i + d])];
      if (digit == 0xFF) return std::unexpected(Z85Error{"Z85 input has a character outside the alphabet"});
      value = value * 85 + digit;
    }
    // Five digits can name values up to 85^5 - 1, which is more than 32 bits hold.
    if (value > 0xFFFFFFFFu) return std::unexpected(Z85Error{"Z85 group exceeds 32 bits"});
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace velix
