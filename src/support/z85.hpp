// Z85, the ZeroMQ base-85 text encoding of binary frames (https://rfc.zeromq.org/spec/32/).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velix {

/// Why a Z85 encode was refused.
struct Z85Error {
  std::string message;
};

/// Encodes a frame whose length is a multiple of 4 into 5 characters per 4 bytes.
[[nodiscard]] std::expected<std::string, Z85Error> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace velix
