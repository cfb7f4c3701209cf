// The system's random source: getrandom(2) on Linux, BCryptGenRandom (the system-preferred generator) on Windows.
#include "support/os_random.hpp"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h uses its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#else
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#endif

#include "support/os_error.hpp"

namespace velix {

#ifdef _WIN32

std::expected<void, std::string> os_random_fill(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // One call takes at most a ULONG's worth of bytes.
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(buffer.size() - filled, 0x7fffffff));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, buffer.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
      return std::unexpected(
          os_error_text(std::string("BCryptGenRandom failed with NTSTATUS ") + code, static_cast<long>(status)));
    }
    filled += chunk;
  }
  return {};
}

#else

std::expected<void, std::string> os_random_fill(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      return std::unexpected(os_error_text(std::strerror(code), code));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

#endif

}  // namespace velix
