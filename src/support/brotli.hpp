// Brotli (RFC 7932) decompression over libbrotlidec, with an error value for bad or truncated streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace velix {

/// Why a brotli stream did not decompress.
struct BrotliError {
  std::string message;
};

/// Output larger than this is refused, so a tiny stream cannot demand unbounded memory.
inline constexpr std::size_t brotli_default_max_output = std::size_t{64} << 20;

/// Decompresses one complete brotli stream. The output buffer starts at the compressed length and doubles as
/// needed. Fails on a corrupt or truncated stream, on bytes after the end of the stream, and on output
/// beyond `max_output` bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, BrotliError> brotli_decompress(
    std::span<const std::uint8_t> stream, std::size_t max_output = brotli_default_max_output);

}  // namespace velix
