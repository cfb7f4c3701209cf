// Invoke key: 16 random bytes in Z85.
#include "bridge/invoke_key.hpp"

#include <array>

#include "support/z85.hpp"

namespace velix {

// The caller's source fills the buffer before anything is encoded, so a failed fill returns its
// error instead of a key made of zeroes; Z85 needs a multiple of four bytes.
std::expected<std::string, std::string> make_invoke_key(
    const std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>& random) {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = random(bytes); !filled) return std::unexpected(std::move(filled.error()));
  auto text = z85_encode(bytes);
  if (!text) return std::unexpected(std::move(text.error().message));
  return std::move(*text);
}

}  // namespace velix
