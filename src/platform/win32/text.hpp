// Text between the Windows API's wide strings and our UTF-8: the conversion itself lives in support/utf8.hpp.
#pragma once

#include <string>
#include <string_view>

#include "support/utf8.hpp"

namespace velix::platform::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API's wide text is UTF-16");

/// The text of a wide string as UTF-8.
[[nodiscard]] inline std::string utf8(std::wstring_view text) {
  return from_utf16(std::u16string(text.begin(), text.end()));
}
/// UTF-8 as a wide string.
[[nodiscard]] inline std::wstring wide(std::string_view text) {
  const std::u16string converted = to_utf16(text);
  return {converted.begin(), converted.end()};
}

}  // namespace velix::platform::win32
