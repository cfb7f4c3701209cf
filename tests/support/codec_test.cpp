// Tests of the page bundle's codecs: SHA-256, base64, brotli decompression and content sniffing.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/base64.hpp"
#include "support/brotli.hpp"
#include "support/content_sniffer.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An exact-size heap copy, so the sanitizers see any read past the end.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Renders the digest high half first, so a first byte of 0xBA becomes "ba" (11 selects 'b', 10
// selects 'a'). The digits must stay lower case, because the tests compare the result as text with
// lower-case literals.
std::string hex(const velix::Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t byte : digest) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Builds the valid streams for the brotli tests with the reference encoder, so the decoder is
// checked against an independent implementation. A failed encode is reported with EXPECT because
// the fatal ASSERT macros only work in functions that return void.
Bytes brotli_compress(const Bytes& input) {
  Bytes out(BrotliEncoderMaxCompressedSize(input.size()));
  // Goes in as the capacity of the buffer and comes back as the number of bytes written.
  std::size_t size = out.size();
  EXPECT_EQ(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                                  input.data(), &size, out.data()),
            BROTLI_TRUE);
  // Cuts off the unused tail of the worst-case buffer. Left in place, those zero bytes would
  // follow the end of the stream, which MalformedStreamsAreErrors expects the decoder to reject.
  out.resize(size);
  return out;
}

// --- SHA-256 -------------------------------------------------------------------------------------------------

TEST(Sha256, NistVectors) {
  struct Case {
    std::string message;
    std::string_view digest;
  };
  // The lengths are 0, 3, 56, 112 and 1,000,000 bytes. Padding adds at least 9 bytes, a marker and
  // an 8-byte length, so 56 + 9 = 65 spills into a second 64-byte block, while 112 + 9 = 121 still
  // fits in two. A million bytes is exactly 15,625 blocks, so its padding takes a block of its
  // own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const Bytes input = bytes_of(c.message);
    // Reports the size and not the message, since one of the messages is a million characters
    // long.
    EXPECT_EQ(hex(velix::sha256(input)), c.digest) << "message of " << c.message.size() << " bytes";
  }
}

// Every length from 0 to 199 crosses the 55/56/64-byte padding edges; the expectations come from hashlib.
TEST(Sha256, EveryLengthAroundTheBlockEdgesMatchesHashlib) {
  struct Case {
    std::size_t length;
    std::string_view digest;
  };
  // Each included row pairs a length with the digest of the bytes generated in the loop below, so
  // the rows and the byte formula must change together.
  static constexpr Case cases[] = {
#include "codec_sha256_expected.inc"
  };
  for (const Case& c : cases) {
    Bytes input(c.length);
    // Gives 3, 10, 17 and so on, wrapping from 255 at i = 36 to 6 at i = 37. As 7 is odd, no value
    // repeats within 256 positions, so a byte that is skipped, repeated or swapped changes the
    // input to the hash.
    for (std::size_t i = 0; i < c.length; ++i) input[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
    EXPECT_EQ(hex(velix::sha256(input)), c.digest) << "length " << c.length;
  }
}

// Feeding the message in pieces must not change the digest, wherever the pieces are cut.
TEST(Sha256, PiecewiseUpdatesEqualOneShot) {
  std::string message;
  // The letters run from 'A' to 'y' and repeat every 57 characters. That does not line up with the
  // 64-byte blocks, so no two blocks of the 300-byte message are alike and a lost or reordered
  // block shows up in the digest.
  for (int i = 0; i < 300; ++i) message += static_cast<char>('A' + i % 57);
  const std::string expected = hex(velix::sha256(message));
  // Steps of 7 and 13 put the cuts at many different offsets within a block. Empty pieces are
  // covered too: the first when cut1 is 0, the middle when both cuts are equal, and the last at
  // cuts 14 and 300, where substr(300) is still valid because it starts exactly at the end.
  for (std::size_t cut1 = 0; cut1 <= message.size(); cut1 += 7) {
    for (std::size_t cut2 = cut1; cut2 <= message.size(); cut2 += 13) {
      // A new hasher for each pair of cuts, so no state carries over from the digest finished
      // before.
      velix::Sha256 hasher;
      hasher.update(std::string_view{message}.substr(0, cut1));
      hasher.update(std::string_view{message}.substr(cut1, cut2 - cut1));
      hasher.update(std::string_view{message}.substr(cut2));
      ASSERT_EQ(hex(hasher.finish()), expected) << "cuts at " << cut1 << " and " << cut2;
    }
  }
}

// --- base64 --------------------------------------------------------------------------------------------------

TEST(Base64, EncodesWithPadding) {
  struct Case {
    Bytes input;
    std::string_view expected;
  };
  // Worked example: "f" is 01100110, which splits into 011001 (25, 'Z') and 10 padded to 100000
  // (32, 'g'), then "==" fills the group of four. The bytes FB FF split into 62, 63 and 60, giving
  // "+/8" and one "=". The zero bytes check that input is taken by length and does not stop at a
  // NUL.
  const Case cases[] = {
      // RFC 4648, section 10
      {bytes_of(""), ""},
      {bytes_of("f"), "Zg=="},
      {bytes_of("fo"), "Zm8="},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg=="},
      {bytes_of("fooba"), "Zm9vYmE="},
      {bytes_of("foobar"), "Zm9vYmFy"},
      // the last two alphabet characters and high bytes
      {Bytes{0xFB, 0xFF}, "+/8="},
      {Bytes{0xFF, 0xFF, 0xFF}, "////"},
      {Bytes{0x00}, "AA=="},
      {Bytes{0x00, 0x00, 0x00, 0x00}, "AAAAAA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(velix::base64_encode(c.input), c.expected);
}

TEST(Base64, DigestIsFortyFourCharacters) {
  const velix::Sha256Digest digest = velix::sha256("abc");
  // The 32 digest bytes make ten full groups of three (40 characters) plus two bytes that give
  // three characters and one "=", 44 in all. The value is the digest listed in hex for "abc" in
  // NistVectors.
  EXPECT_EQ(velix::base64_encode(digest), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

// --- brotli --------------------------------------------------------------------------------------------------

Bytes text_of_size(std::size_t size) {
  Bytes out(size);
  // The literal has 19 characters without its terminating NUL, so the modulus must follow its
  // length if the text changes.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>("velix page bundle\r\n"[i % 19]);
  return out;
}

// Produces bytes with no pattern worth compressing, from a shift-and-xor generator. The fixed
// start value makes every run test the same input.
Bytes noise_of_size(std::size_t size) {
  Bytes out(size);
  // Must not be zero: shifts and xors of zero stay zero, and the noise would become a run of equal
  // bytes.
  std::uint32_t x = 2463534242u;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return out;
}

TEST(Brotli, RoundTrips) {
  // Highly compressible text makes the output buffer grow many times; noise barely compresses.
  const Bytes inputs[] = {Bytes{}, Bytes{'x'}, text_of_size(1000), text_of_size(300'000), noise_of_size(70'000)};
  for (const Bytes& input : inputs) {
    // Even the empty input compresses to a non-empty stream, so the first round still gives the
    // decoder something to read.
    const Bytes stream = brotli_compress(input);
    const auto decoded = velix::brotli_decompress(stream);
    // Has to stop the test on failure, because the next line dereferences the result. The error
    // text is only evaluated when the check fails, so error() is not called on a successful
    // result.
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message << " for " << input.size() << " bytes";
    EXPECT_EQ(*decoded, input);
  }
}

TEST(Brotli, EveryTruncationIsAnError) {
  const Bytes stream = brotli_compress(text_of_size(5000));
  // Starts with the empty prefix and stops one byte short of the full stream, which is the one
  // length that would decode.
  for (std::size_t length = 0; length < stream.size(); ++length) {
    // Copies the prefix into its own allocation. A view into the full stream would let a decoder
    // read the missing bytes unnoticed.
    const Bytes prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
    const auto decoded = velix::brotli_decompress(prefix);
    ASSERT_FALSE(decoded.has_value()) << "prefix of " << length << " bytes decoded";
    // rfind with position 0 can only match at the start, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(decoded.error().message.rfind("brotli: ", 0), 0u) << decoded.error().message;
  }
}

TEST(Brotli, MalformedStreamsAreErrors) {
  Bytes with_trailer = brotli_compress(text_of_size(100));
  // The stream before this byte is complete and valid, so the case fails only if the decoder
  // checks that nothing is left over after the stream ends.
  with_trailer.push_back(0x00);
  struct Case {
    std::string_view name;
    Bytes stream;
  };
  const Case cases[] = {
      {"reserved window bits and garbage", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"plain text", bytes_of("this is not brotli at all")},
      {"bytes after the end of the stream", with_trailer},
  };
  for (const Case& c : cases) EXPECT_FALSE(velix::brotli_decompress(c.stream).has_value()) << c.name;
}

TEST(Brotli, OutputLimit) {
  const Bytes input = text_of_size(100'000);
  const Bytes stream = brotli_compress(input);
  // The limit is inclusive: 100,000 bytes of output pass with a limit of 100,000 and fail with
  // 99,999.
  EXPECT_TRUE(velix::brotli_decompress(stream, input.size()).has_value());
  const auto over = velix::brotli_decompress(stream, input.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "brotli: output exceeds the limit");
  // A limit of 0 means no output at all, not "unlimited", so even a single byte is too much.
  EXPECT_FALSE(velix::brotli_decompress(brotli_compress(Bytes{'x'}), 0).has_value());
}

// --- content sniffer ------------------------------------------------------------------------------------------

TEST(ContentSniffer, Signatures) {
  struct Case {
    std::string_view name;
    Bytes input;
    // nullopt means that no signature matched, which is an expected outcome for scripts, styles
    // and JSON.
    std::optional<std::string_view> expected;
  };
  using namespace std::string_view_literals;
  // Rows with embedded NULs need the sv suffix, because a plain literal would be cut at its first
  // NUL and "\0asm" would become empty. Letters such as \x66 ('f') and \x45 ('E') are written as
  // escapes because a hex escape swallows every hex digit after it. Near misses sit beside the
  // matches: "<bold>" begins like "<b>" but has no space or ">" after the name, and RIFF data is
  // told apart by the four bytes at offset 8.
  const Case cases[] = {
      // HTML: doctype and start tags, any case, after whitespace, ended by a space or ">"
      {"doctype", bytes_of("<!DOCTYPE html>\r\n<html>"), "text/html"},
      {"doctype lower case", bytes_of("<!doctype html>"), "text/html"},
      {"doctype after whitespace", bytes_of(" \t\r\n\f<!DoCtYpE HTML>"), "text/html"},
      {"html tag", bytes_of("<HTML lang=en>"), "text/html"},
      {"head tag", bytes_of("<head>"), "text/html"},
      {"script tag", bytes_of("<script>alert(1)</script>"), "text/html"},
      {"iframe", bytes_of("<iframe src=x>"), "text/html"},
      {"h1", bytes_of("<h1>x</h1>"), "text/html"},
      {"div", bytes_of("<div>"), "text/html"},
      {"font", bytes_of("<font >"), "text/html"},
      {"table", bytes_of("<table>"), "text/html"},
      {"a", bytes_of("<a href=x>"), "text/html"},
      {"style", bytes_of("<style>"), "text/html"},
      {"title", bytes_of("<title>"), "text/html"},
      {"b", bytes_of("<b>"), "text/html"},
      {"body", bytes_of("<body>"), "text/html"},
      {"br", bytes_of("<br>"), "text/html"},
      {"p", bytes_of("<p>"), "text/html"},
      {"comment", bytes_of("<!-- x -->"), "text/html"},
      {"tag not terminated", bytes_of("<bold>"), std::nullopt},
      {"tag at end of input", bytes_of("<html"), std::nullopt},
      {"doctype of another kind", bytes_of("<!DOCTYPE svg>"), std::nullopt},
      {"text before the tag", bytes_of("x<html>"), std::nullopt},
      // other text types
      {"xml", bytes_of("<?xml version=\"1.0\"?>"), "text/xml"},
      {"xml after whitespace", bytes_of("\n<?xml version=\"1.0\"?>"), "text/xml"},
      {"xml is case-sensitive", bytes_of("<?XML version=\"1.0\"?>"), std::nullopt},
      {"svg without declaration", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\">"), std::nullopt},
      {"shell script", bytes_of("#!/bin/sh\n"), "text/x-shellscript"},
      {"utf-8 byte-order mark", bytes_of("\xEF\xBB\xBF<html>"), "text/plain"},
      {"utf-16 byte-order mark", Bytes{0xFF, 0xFE, '<', 0}, "text/plain"},
      {"pdf", bytes_of("%PDF-1.7"), "application/pdf"},
      // binary formats
      {"png", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0}, "image/png"},
      {"gif87a", bytes_of("GIF87a.."), "image/gif"},
      {"gif89a", bytes_of("GIF89a.."), "image/gif"},
      {"jpeg", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, "image/jpeg"},
      {"webp", bytes_of("RIFF\x10\x20\x30\x40WEBPVP8 "sv), "image/webp"},
      {"bmp", bytes_of("BM\x36\x00"sv), "image/bmp"},
      {"ico", Bytes{0, 0, 1, 0, 1, 0}, "image/vnd.microsoft.icon"},
      {"avif", bytes_of("\x00\x00\x00\x1C\x66typavif"sv), "image/avif"},
      {"mp4", bytes_of("\x00\x00\x00\x18\x66typmp42"sv), "video/mp4"},
      {"webm", Bytes{0x1A, 0x45, 0xDF, 0xA3, 0x9F}, "video/webm"},
      {"ogg", bytes_of("OggS\0\x02"sv), "application/ogg"},
      {"mp3 with id3", bytes_of("ID3\x04"sv), "audio/mpeg"},
      {"wav", bytes_of("RIFF\x24\x08\x00\x00WAVEfmt "sv), "audio/wave"},
      {"woff", bytes_of("wOFF\0\1\0\0"sv), "font/woff"},
      {"woff2", bytes_of("wOF2\0\1\0\0"sv), "font/woff2"},
      {"ttf", Bytes{0, 1, 0, 0, 0, 0x10}, "font/ttf"},
      {"zip", bytes_of("PK\x03\x04\x14\x00"sv), "application/zip"},
      {"gzip", Bytes{0x1F, 0x8B, 0x08, 0x00}, "application/x-gzip"},
      {"wasm", bytes_of("\0asm\1\0\0\0"sv), "application/wasm"},
      {"elf", bytes_of("\x7F\x45LF\2\1\1"sv), "application/x-executable"},
      // nothing to find
      {"empty", Bytes{}, std::nullopt},
      {"one byte", Bytes{'<'}, std::nullopt},
      {"signature cut short", Bytes{0x89, 'P', 'N'}, std::nullopt},
      {"riff without a known form", bytes_of("RIFF\x24\x08\x00\x00XXXX"sv), std::nullopt},
      {"javascript", bytes_of("const { invoke } = window.__VELIX__.core;\r\n"), std::nullopt},
      {"css", bytes_of(":root {\r\n  font-size: 16px;\r\n}\r\n"), std::nullopt},
      {"json", bytes_of("{\"a\": 1}"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(velix::sniff_content_type(c.input), c.expected) << c.name;
}

TEST(Utf16, ConversionReplacesWhatIsNotText) {
  // The emoji lies above U+FFFF, so it takes a surrogate pair in UTF-16 and checks both directions
  // beyond single code units.
  EXPECT_EQ(velix::to_utf16("C:\\Zoë\\😀"), u"C:\\Zoë\\😀");
  // 0xFF cannot occur in UTF-8 and becomes one U+FFFD, with its neighbours kept. The literal is
  // split because "\xFFb" would be read as a single escape.
  EXPECT_EQ(velix::to_utf16("a\xFF"
                            "b"),
            u"a\uFFFDb");
  EXPECT_EQ(velix::from_utf16(u"C:\\Zoë\\😀"), "C:\\Zoë\\😀");
  // A high surrogate followed by a letter and a low surrogate with no partner before it. Each
  // becomes its own U+FFFD, which is EF BF BD in UTF-8. The closing 0 only terminates the text and
  // is not part of the expected result.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(velix::from_utf16(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

}  // namespace
