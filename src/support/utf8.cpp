// The Encoding Standard's lossy UTF-8 decoder, and UTF-8 <-> UTF-16 conversion (the Windows API's text).
#include "support/utf8.hpp"

namespace velix {
namespace {

constexpr char replacement_character[] = "\xEF\xBF\xBD";
constexpr char16_t replacement_unit = 0xFFFD;

}  // namespace

// The Encoding Standard's UTF-8 decoder (https://encoding.spec.whatwg.org/#utf-8-decoder): a byte outside
// the expected continuation range ends the sequence with one U+FFFD and is then looked at again.
std::string utf8_decode_lossy(std::string_view bytes) {
  std::string output;
  output.reserve(bytes.size());
  std::size_t start = 0;  // first byte of the sequence being decoded
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      start = i;
      if (byte <= 0x7F) {
        output.push_back(static_cast<char>(byte));
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        output += replacement_character;
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      output += replacement_character;
      --i;  // the byte starts over as the first of a new sequence
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      output.append(bytes.substr(start, i - start + 1));
      needed = 0;
      seen = 0;
    }
  }
  if (needed != 0) output += replacement_character;
  return output;
}

std::u16string to_utf16(std::string_view utf8_text) {
  const std::string valid = utf8_decode_lossy(utf8_text);
  std::u16string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const utf8::Decoded decoded = utf8::decode(valid, pos);
    pos += decoded.length;
    const char32_t cp = decoded.valid ? decoded.code_point : replacement_unit;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string from_utf16(std::u16string_view utf16_text) {
  std::string out;
  out.reserve(utf16_text.size());
  for (std::size_t i = 0; i < utf16_text.size(); ++i) {
    char32_t cp = utf16_text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16_text.size() && utf16_text[i + 1] >= 0xDC00 &&
        utf16_text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16_text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = replacement_unit;
    }
    utf8::append(out, cp);
  }
  return out;
}

}  // namespace velix
