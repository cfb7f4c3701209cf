#!/usr/bin/env python3
"""Decodes an 8-bit RGBA PNG at build time and writes a C++ source that defines its raw pixels.

Usage: png_to_rgba.py INPUT.png OUTPUT.cpp WIDTH HEIGHT
Writes nubo::default_window_icon() returning the pixels as straight-alpha RGBA, rows top to bottom.
Anything but a non-interlaced, 8-bit, colour type 6 PNG of the expected size fails the build.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.exit(f"png_to_rgba: {message}")


def read_chunks(data):
    if not data.startswith(SIGNATURE):
        fail("not a PNG file")
    pos = len(SIGNATURE)
    while pos + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            fail("truncated chunk")
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            fail(f"bad CRC in {kind!r} chunk")
        yield kind, body
        if kind == b"IEND":
            return
        pos += 12 + length
    fail("missing IEND chunk")


def paeth(a, b, c):
    # https://www.w3.org/TR/png-3/#9Filter-type-4-Paeth
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height):
    bpp = 4
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        fail("image data has the wrong length")
    out = bytearray()
    prev = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) // 2
            elif kind == 4:
                pred = paeth(a, b, c)
            else:
                fail(f"unknown filter type {kind}")
            line[i] = (line[i] + pred) & 0xFF
        out += line
        prev = line
    return bytes(out)


def decode(data, width, height):
    header = None
    idat = b""
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    if header is None:
        fail("missing IHDR chunk")
    w, h, depth, colour, compression, filtering, interlace = header
    if (w, h) != (width, height):
        fail(f"image is {w}x{h}, expected {width}x{height}")
    if (depth, colour, compression, filtering, interlace) != (8, 6, 0, 0, 0):
        fail("expected 8-bit RGBA (colour type 6), non-interlaced")
    return unfilter(zlib.decompress(idat), width, height)


def main():
    if len(sys.argv) != 5:
        fail("usage: png_to_rgba.py INPUT.png OUTPUT.cpp WIDTH HEIGHT")
    source, target, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(source, "rb") as f:
        pixels = decode(f.read(), width, height)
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
