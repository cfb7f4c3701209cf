#!/usr/bin/env python3
"""Turns an 8-bit RGBA PNG into a C++ source that defines its raw pixels, at build time.

Usage: png_to_rgba.py INPUT.png OUTPUT.cpp WIDTH HEIGHT
Writes nubo::default_window_icon() returning the pixels as straight-alpha RGBA, rows top to bottom.
Anything but a non-interlaced, 8-bit, colour type 6 PNG of the expected size fails the build.
The decoding is Pillow's (Debian package python3-pil).
"""

import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(f"png_to_rgba: Pillow is not installed for {sys.executable} (Debian package python3-pil)")


def fail(message):
    sys.exit(f"png_to_rgba: {message}")


def stored_mode(image):
    """How the file stores its pixels: "RGBA" is 8 bits a channel, 16-bit RGBA reads "RGBA;16B"."""
    if not image.tile:
        return None
    args = image.tile[0][3]
    return args[0] if isinstance(args, tuple) else args


def decode(path, width, height):
    try:
        # Decoding skips the CRCs of the image data and of the chunks after it: a first pass checks them all.
        with Image.open(path, formats=["PNG"]) as image:
            image.verify()
        with Image.open(path, formats=["PNG"]) as image:
            if image.mode != "RGBA" or stored_mode(image) != "RGBA" or image.info.get("interlace"):
                fail("expected 8-bit RGBA (colour type 6), non-interlaced")
            if image.size != (width, height):
                fail(f"image is {image.size[0]}x{image.size[1]}, expected {width}x{height}")
            return image.tobytes()
    except (OSError, SyntaxError, ValueError, EOFError) as error:
        fail(f"cannot decode {path}: {error}")


def main():
    if len(sys.argv) != 5:
        fail("usage: png_to_rgba.py INPUT.png OUTPUT.cpp WIDTH HEIGHT")
    source, target, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    pixels = decode(source, width, height)
    rows = []
    for i in range(0, len(pixels), 16):
        rows.append("    " + ", ".join(f"0x{b:02x}" for b in pixels[i:i + 16]) + ",")
    text = f"""// Generated at build time from {source.rsplit('/', 1)[-1]} by png_to_rgba.py: the default window icon's pixels.
#include "context/window_icon.hpp"

#include <array>
#include <cstdint>

namespace nubo {{
namespace detail {{
namespace {{

constexpr std::uint32_t window_icon_width = {width};
constexpr std::uint32_t window_icon_height = {height};
constexpr std::array<std::uint8_t, {len(pixels)}> window_icon_rgba = {{
{chr(10).join(rows)}
}};

}}  // namespace
}}  // namespace detail

velix::IconPixels default_window_icon() noexcept {{
  return {{detail::window_icon_rgba, detail::window_icon_width, detail::window_icon_height}};
}}

}}  // namespace nubo
"""
    with open(target, "w", encoding="ascii", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
