// How an operating-system failure reads wherever the page or a fatal report shows it: "<message> (os error N)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velix {

/// An operating-system failure: its code and the system's message for it (UTF-8).
struct OsError {
  std::uint32_t code = 0;
  std::string message;
};

/// The message, then " (os error " + code + ")".
[[nodiscard]] std::string os_error_text(std::string_view message, std::int64_t code);
/// The system's message without trailing line breaks or blanks, then " (os error " + code + ")".
[[nodiscard]] std::string os_error_text(const OsError& error);

#ifdef _WIN32
/// The system's message for a Windows error code (FormatMessageW) without trailing line breaks or blanks;
/// "error N" when the system has none.
[[nodiscard]] std::string system_message(std::uint32_t code);
/// The system's message for a Windows error code, then " (os error N)".
[[nodiscard]] std::string windows_error_text(std::uint32_t code);
#endif

}  // namespace velix
