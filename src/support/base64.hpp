// Standard base64 encoding with padding (RFC 4648, section 4).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velix {

/// Encodes bytes in the standard alphabet, padded with "=" to a multiple of four characters.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace velix
