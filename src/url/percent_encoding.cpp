// Percent-decoding, UTF-8 validation, percent-encoding with the URL Standard's encode sets, and file URIs.
#include "url/percent_encoding.hpp"

#include <array>
#include <cstdint>

#include "support/ascii.hpp"

namespace velix {
namespace detail {

// Builds a 128-entry table at compile time, in which each ASCII byte's row holds one bit per
// encode set, and answers membership questions from it. Encoding asks in_encode_set about each
// byte and writes either the byte itself or "%" with two uppercase hex digits. Bytes from 0x80 up
// bypass the table and count as members of every set. Decoding and UTF-8 validation are separate
// single passes that share no state with the table, and file_uri applies its own fixed list of
// kept characters.
constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set)); }

// One row per ASCII byte, one bit per encode set. Each set is built from the one it extends, as the
// standard defines them (https://url.spec.whatwg.org/#percent-encoded-bytes).
constexpr std::array<std::uint8_t, 128> build_encode_table() {
  std::array<std::uint8_t, 128> table{};
  auto add = [&table](EncodeSet set, std::string_view chars) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bit(set);
  };
  // Copies membership as it stands at the call, so a base set must be complete before another
  // extends it: characters added to path after userinfo was derived would be missing from
  // userinfo, component and form_urlencoded.
  auto extend = [&table](EncodeSet set, EncodeSet from) {
    for (auto& row : table)
      if ((row & bit(from)) != 0) row |= bit(set);
  };
  // C0 controls and everything above "~" (0x7F here; non-ASCII is handled outside the table).
  for (unsigned c = 0; c < 0x20; ++c) table[c] |= bit(EncodeSet::c0_control);
  table[0x7F] |= bit(EncodeSet::c0_control);

  extend(EncodeSet::fragment, EncodeSet::c0_control);
  add(EncodeSet::fragment, " \"<>`");

  extend(EncodeSet::query, EncodeSet::c0_control);
  add(EncodeSet::query, " \"#<>");

  extend(EncodeSet::special_query, EncodeSet::query);
  add(EncodeSet::special_query, "'");

  extend(EncodeSet::path, EncodeSet::query);
  add(EncodeSet::path, "?^`{}");

  extend(EncodeSet::userinfo, EncodeSet::path);
  add(EncodeSet::userinfo, "/:;=@[\\]|");

  extend(EncodeSet::component, EncodeSet::userinfo);
  // "%" enters here, so only component and form_urlencoded encode it; the other sets let an
  // existing "%20" through unchanged.
  add(EncodeSet::component, "$%&+,");

  extend(EncodeSet::form_urlencoded, EncodeSet::component);
  add(EncodeSet::form_urlencoded, "!'()~");
  return table;
}

constexpr std::array<std::uint8_t, 128> encode_table = build_encode_table();

}  // namespace detail

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char byte = input[i];
    // Only "%" followed by two hex digits is a percent-encoded byte; any other "%" is kept.
    if (byte == '%' && input.size() - i > 2) {
      const int high = ascii::hex_value(input[i + 1]);
      const int low = ascii::hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        output.push_back(static_cast<char>(high * 16 + low));
        // Together with the loop's own increment this skips the whole triplet, so decoded output
        // is never decoded again: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
    }
    output.push_back(byte);
  }
  return output;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte <= 0x7F) {
      ++i;
      continue;
    }
    int needed = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      needed = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      needed = 2;
      // The narrowed bounds reject overlongs after E0 and F0, surrogates after ED (ED A0 80 would
      // be U+D800) and values above U+10FFFF after F4.
      if (byte == 0xE0) lower = 0xA0;
      if (byte == 0xED) upper = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      needed = 3;
      if (byte == 0xF0) lower = 0x90;
      if (byte == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i - 1 < static_cast<std::size_t>(needed)) return false;
    for (int k = 1; k <= needed; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if (next < lower || next > upper) return false;
      // Only the first continuation byte has narrowed bounds; later ones take the full 80 to BF
      // range.
      lower = 0x80;
      upper = 0xBF;
    }
    i += static_cast<std::size_t>(needed) + 1;
  }
  return true;
}

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // The first test also keeps the index inside the 128-entry table.
  return byte >= 0x80 || (detail::encode_table[byte] & detail::bit(set)) != 0;
}

void percent_encode_append(std::string& output, std::string_view input, EncodeSet set) {
  static constexpr char upper_hex[] = "0123456789ABCDEF";
  for (char ch : input) {
    const auto byte = static_cast<unsigned char>(ch);
    // Must precede the set lookup, because the form set contains the space and would yield "%20".
    // A literal "+" is in that set too and becomes "%2B", so the two stay distinct.
    if (set == EncodeSet::form_urlencoded && byte == ' ') {
      output.push_back('+');
    } else if (!in_encode_set(byte, set)) {
      output.push_back(ch);
    } else {
      const char encoded[3] = {'%', upper_hex[byte >> 4], upper_hex[byte & 0xF]};
      output.append(encoded, 3);
    }
  }
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string output;
  output.reserve(input.size());
  percent_encode_append(output, input, set);
  return output;
}

std::string file_uri(std::string_view absolute_path) {
  static constexpr char upper_hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(uri.size() + absolute_path.size());
  for (const char c : absolute_path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool safe = ascii::is_alnum(c) || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
    if (safe) {
      uri.push_back(c);
    } else {
      const char encoded[3] = {'%', upper_hex[byte >> 4], upper_hex[byte & 0xF]};
      uri.append(encoded, 3);
    }
  }
  return uri;
}

}  // namespace velix
