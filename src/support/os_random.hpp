// The operating system's cryptographic random source.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace velix {

/// Fills `buffer` from the system's random source (getrandom(2); BCryptGenRandom on Windows); the error names
/// the failure and ends with " (os error N)".
[[nodiscard]] std::expected<void, std::string> os_random_fill(std::span<std::uint8_t> buffer);

}  // namespace velix
