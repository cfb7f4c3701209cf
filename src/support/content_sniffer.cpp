// Signature tables and the pattern-matching algorithm of the MIME Sniffing Standard
// (https://mimesniff.spec.whatwg.org/#matching-a-mime-type-pattern), plus a few signatures it leaves out.
#include "support/content_sniffer.hpp"

#include <array>
#include <string_view>

namespace velix {
namespace {

using namespace std::string_view_literals;

/// One byte pattern. An empty mask means every byte must match exactly; a mask byte of 0xDF folds ASCII
/// letters to upper case, 0x00 skips the byte.
struct Signature {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
  bool skip_whitespace = false;  ///< leading whitespace bytes may precede the pattern
  bool tag_terminated = false;   ///< a space or ">" must follow the pattern
};

// Checked in this order; the first match wins.
constexpr std::array signatures{
    // Scriptable types (https://mimesniff.spec.whatwg.org/#identifying-a-resource-with-an-unknown-mime-type).
    Signature{"<!DOCTYPE HTML"sv, "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true,
              true},
    Signature{"<HTML"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<HEAD"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<SCRIPT"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<IFRAME"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<H1"sv, "\xFF\xDF\xFF"sv, "text/html", true, true},
    Signature{"<DIV"sv, "\xFF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<FONT"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<TABLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<A"sv, "\xFF\xDF"sv, "text/html", true, true},
    Signature{"<STYLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<TITLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<B"sv, "\xFF\xDF"sv, "text/html", true, true},
    Signature{"<BODY"sv, "\xFF\xDF\xDF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<BR"sv, "\xFF\xDF\xDF"sv, "text/html", true, true},
    Signature{"<P"sv, "\xFF\xDF"sv, "text/html", true, true},
    Signature{"<!--"sv, ""sv, "text/html", true, true},
    Signature{"<?xml"sv, ""sv, "text/xml", true},
    Signature{"%PDF-"sv, ""sv, "application/pdf"},
    Signature{"%!PS-Adobe-"sv, ""sv, "application/postscript"},
    Signature{"#!"sv, ""sv, "text/x-shellscript"},
    // Byte-order marks: text, but nothing more specific.
    Signature{"\xFE\xFF"sv, ""sv, "text/plain"},
    Signature{"\xFF\xFE"sv, ""sv, "text/plain"},
    Signature{"\xEF\xBB\xBF"sv, ""sv, "text/plain"},
    // Images (https://mimesniff.spec.whatwg.org/#matching-an-image-type-pattern).
    Signature{"\x00\x00\x01\x00"sv, ""sv, "image/vnd.microsoft.icon"},
    Signature{"\x00\x00\x02\x00"sv, ""sv, "image/vnd.microsoft.icon"},
    Signature{"BM"sv, ""sv, "image/bmp"},
    Signature{"GIF87a"sv, ""sv, "image/gif"},
    Signature{"GIF89a"sv, ""sv, "image/gif"},
    Signature{"RIFF\0\0\0\0WEBPVP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    Signature{"\x89PNG\r\n\x1A\n"sv, ""sv, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"},
    Signature{"\0\0\0\0ftypavif"sv, "\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/avif"},
    // Audio and video (https://mimesniff.spec.whatwg.org/#matching-an-audio-or-video-type-pattern).
    Signature{"FORM\0\0\0\0AIFF"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    Signature{"ID3"sv, ""sv, "audio/mpeg"},
    Signature{"OggS\0"sv, ""sv, "application/ogg"},
    Signature{"MThd\0\0\0\x06"sv, ""sv, "audio/midi"},
    Signature{"RIFF\0\0\0\0AVI "sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "video/avi"},
    Signature{"RIFF\0\0\0\0WAVE"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    Signature{"\x1A\x45\xDF\xA3"sv, ""sv, "video/webm"},
    Signature{"\0\0\0\0ftyp"sv, "\0\0\0\0\xFF\xFF\xFF\xFF"sv, "video/mp4"},
    // Fonts (https://mimesniff.spec.whatwg.org/#matching-a-font-type-pattern).
    Signature{"\x00\x01\x00\x00"sv, ""sv, "font/ttf"},
    Signature{"OTTO"sv, ""sv, "font/otf"},
    Signature{"ttcf"sv, ""sv, "font/collection"},
    Signature{"wOFF"sv, ""sv, "font/woff"},
    Signature{"wOF2"sv, ""sv, "font/woff2"},
    // Archives (https://mimesniff.spec.whatwg.org/#matching-an-archive-type-pattern) and other binaries.
    Signature{"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"},
    Signature{"PK\x03\x04"sv, ""sv, "application/zip"},
    Signature{"Rar!\x1A\x07"sv, ""sv, "application/x-rar-compressed"},
    Signature{"7z\xBC\xAF\x27\x1C"sv, ""sv, "application/x-7z-compressed"},
    Signature{"\xFD\x37zXZ\0"sv, ""sv, "application/x-xz"},
    Signature{"BZh"sv, ""sv, "application/x-bzip2"},
    Signature{"\0asm"sv, ""sv, "application/wasm"},
    Signature{"\x7F\x45LF"sv, ""sv, "application/x-executable"},
    Signature{"SQLite format 3\0"sv, ""sv, "application/vnd.sqlite3"},
};

static_assert(
    [] {
      for (const Signature& signature : signatures) {
        if (!signature.mask.empty() && signature.mask.size() != signature.pattern.size()) return false;
      }
      return true;
    }(),
    "every mask covers its whole pattern");

constexpr bool is_whitespace_byte(std::uint8_t byte) {
  return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}

constexpr bool is_tag_terminating_byte(std::uint8_t byte) { return byte == 0x20 || byte == 0x3E; }

// Pattern matching algorithm (https://mimesniff.spec.whatwg.org/#pattern-matching-algorithm), with the
// tag-terminating byte that the HTML rows require.
bool matches(const Signature& signature, std::span<const std::uint8_t> input) {
  std::size_t s = 0;
  // Loop while s < length of input and input[s] is a whitespace byte, when leading whitespace is ignored.
  if (signature.skip_whitespace) {
    while (s < input.size() && is_whitespace_byte(input[s])) ++s;
  }
  const std::string_view pattern = signature.pattern;
  // If the input has fewer bytes left than the pattern, return false.
  if (input.size() - s < pattern.size()) return false;
  // Compare each byte under its mask.
  for (std::size_t p = 0; p < pattern.size(); ++p, ++s) {
    const auto mask = signature.mask.empty() ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(signature.mask[p]);
    if ((input[s] & mask) != (static_cast<std::uint8_t>(pattern[p]) & mask)) return false;
  }
  if (signature.tag_terminated) return s < input.size() && is_tag_terminating_byte(input[s]);
  return true;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  for (const Signature& signature : signatures) {
    if (matches(signature, bytes)) return signature.type;
  }
  return std::nullopt;
}

}  // namespace velix
