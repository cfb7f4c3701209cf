// Z85 encoder (the invoke key's text), following the reference algorithm of ZeroMQ RFC 32.
#include "support/z85.hpp"

#include <array>

namespace velix {
namespace {

// https://rfc.zeromq.org/spec/32/#formal-specification: the 85 characters, value 0 first.
constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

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

}  // namespace velix
