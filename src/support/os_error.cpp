// The "(os error N)" failure text, and the Windows system's message for an error code.
#include "support/os_error.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/utf8.hpp"

namespace velix {

namespace {

// Returns a view into the caller's storage, so it must not outlive that text; a blank input gives
// an empty view, and tabs stay.
std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string os_error_text(std::string_view message, std::int64_t code) {
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

// Trimming first keeps the suffix on the message's line: "Denied.\r\n" with code 5 gives "Denied.
// (os error 5)".
std::string os_error_text(const OsError& error) { return os_error_text(trim_end(error.message), error.code); }

#ifdef _WIN32

std::string system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the call stores the address of its own allocation through the pointer,
  // hence the cast; IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
  // passed.
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  // On failure the buffer stays null and the text empty, which leads to the numeric fallback
  // below.
  if (buffer != nullptr) {
    text.assign(buffer, buffer + length);
    ::LocalFree(buffer);
  }
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return from_utf16(text);
}

// The code widens to 64 bits unsigned, so 0x80070005 prints as 2147942405, not as a negative
// number.
std::string windows_error_text(std::uint32_t code) { return os_error_text(system_message(code), code); }

#endif

}  // namespace velix
