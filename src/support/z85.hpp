// Z85, the ZeroMQ base-85 text encoding of binary frames (https://rfc.zeromq.org/spec/32/).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velix {

/// Why a Z85 encode or decode was refused.
struct Z85Error {
  std::string message;
};

/// Encodes a frame whose length is a multiple of 4 into 5 characters per 4 bytes.
[[nodiscard]] std::expected<std::string, Z85Error> z85_encode(std::span<const std::uint8_t> bytes);

/// Decodes a text whose length is a multiple of 5 and whose characters all belong to the Z85 alphabet.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Z85Error> z85_decode(std::string_view text);

}  // namespace velix
