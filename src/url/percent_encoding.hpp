// Percent-decoding, the URL Standard's percent-encode sets, and file URIs of local paths.
#pragma once

#include <string>
#include <string_view>

#include "support/utf8.hpp"  // utf8_decode_lossy, which callers of the decoders here use beside them

namespace velix {

/// Percent-decodes bytes (https://url.spec.whatwg.org/#percent-decode): "%XX" with two hex digits becomes
/// that byte; any other "%" stays as it is. The result is bytes and may not be valid UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view input);

/// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// The percent-encode sets of https://url.spec.whatwg.org/#percent-encoded-bytes; every set holds all
/// non-ASCII code points.
enum class EncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

/// True when the code point whose UTF-8 encoding starts with `byte` is in `set` (every byte >= 0x80 is).
[[nodiscard]] bool in_encode_set(unsigned char byte, EncodeSet set);

/// UTF-8 percent-encodes `input` (UTF-8 bytes) with `set` and appends the result to `output`
/// (https://url.spec.whatwg.org/#string-utf-8-percent-encode). The form-urlencoded set writes spaces as "+".
void percent_encode_append(std::string& output, std::string_view input, EncodeSet set);

/// UTF-8 percent-encodes `input` with `set` into a new string.
[[nodiscard]] std::string percent_encode(std::string_view input, EncodeSet set);

/// "file://" + the path with every byte but ASCII letters, digits, "-", ".", "_", "~" and "/" percent-encoded,
/// so "%", "#", "?", blanks and bytes that are not UTF-8 survive the trip.
[[nodiscard]] std::string file_uri(std::string_view absolute_path);

}  // namespace velix
