// Percent-decoding and the URL Standard's percent-encode sets.
#pragma once

#include <string>
#include <string_view>

namespace velix {

/// Percent-decodes bytes (https://url.spec.whatwg.org/#percent-decode): "%XX" with two hex digits becomes
/// that byte; any other "%" stays as it is. The result is bytes and may not be valid UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view input);

/// Replaces every byte sequence that is not valid UTF-8 with U+FFFD (the "UTF-8 decode without BOM" of the
/// Encoding Standard: one replacement per maximal invalid subpart).
[[nodiscard]] std::string utf8_decode_lossy(std::string_view bytes);

}  // namespace velix
