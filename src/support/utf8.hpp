// UTF-8: decoding one sequence at a time and encoding code points (for code that walks text by code points),
// lossy decoding of bytes, and conversion to and from UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velix::utf8 {

/// One decoded sequence; `valid` is false for a byte that starts no valid sequence (then `length` is 1).
struct Decoded {
  char32_t code_point;
  std::size_t length;
  bool valid;
};

/// Decodes the sequence at `pos` (pos < text.size()). Overlong forms, surrogates and values past U+10FFFF are
/// invalid, so every byte string splits into sequences one way only.
[[nodiscard]] constexpr Decoded decode(std::string_view text, std::size_t pos) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  const Decoded invalid{lead, 1, false};
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return invalid;
  }
  if (text.size() - pos < length) return invalid;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return invalid;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid;
  return {value, length, true};
}

/// Appends the UTF-8 form of a code point (the caller passes a scalar value: no surrogates, at most U+10FFFF).
inline void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace velix::utf8

namespace velix {

/// Replaces every byte sequence that is not valid UTF-8 with U+FFFD (the "UTF-8 decode without BOM" of the
/// Encoding Standard: one replacement per maximal invalid subpart).
[[nodiscard]] std::string utf8_decode_lossy(std::string_view bytes);

/// UTF-8 to UTF-16 (the Windows API's text); invalid sequences become U+FFFD as utf8_decode_lossy replaces them.
[[nodiscard]] std::u16string to_utf16(std::string_view utf8_text);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD, so the result is always valid text.
[[nodiscard]] std::string from_utf16(std::u16string_view utf16_text);

}  // namespace velix
