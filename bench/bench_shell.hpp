// The benchmarks' shells make their invoke key from a fixed byte pattern, so requests can carry it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace nubo_bench {

/// The Z85 form of the pattern below.
inline constexpr std::string_view key = "HelloWorldHelloWorld";

/// A random source that repeats one 8-byte pattern.
inline std::expected<void, std::string> fixed_random(std::span<std::uint8_t> out) {
  const std::uint8_t pattern[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern[i % 8];
  return {};
}

}  // namespace nubo_bench
