// The per-process invoke key every call must carry.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

namespace velix {

/// 16 bytes from `random`, Z85-encoded into 20 characters; the error is the random source's text.
[[nodiscard]] std::expected<std::string, std::string> make_invoke_key(
    const std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>& random);

}  // namespace velix
