// getrandom(2) wrapper: fills a buffer completely, retrying interrupted and partial reads.
#include "support/os_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace velix {

std::expected<void, std::string> os_random_fill(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      return std::unexpected(std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")");
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace velix
