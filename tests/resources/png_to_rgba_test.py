#!/usr/bin/env python3
"""Tests of scripts/png_to_rgba.py, the build-time decoder of the window icon.

The committed artwork only uses row filter 0; a replacement PNG from an optimiser will use the
others, so each filter type is exercised here on random pixels. Usage: png_to_rgba_test.py SCRIPT
"""

import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SCRIPT = None


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth_predictor(a, b, c):
    # The PNG specification's pseudo-code, kept in its own form.
    p = a + b - c
    pa = abs(p - a)
    pb = abs(p - b)
    pc = abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    elif pb <= pc:
        return b
    return c


def filter_row(kind, row, above):
    out = bytearray()
    for i, x in enumerate(row):
        a = row[i - 4] if i >= 4 else 0
        b = above[i] if above is not None else 0
        c = above[i - 4] if above is not None and i >= 4 else 0
        pred = (0, a, b, (a + b) // 2, paeth_predictor(a, b, c))[kind]
        out.append((x - pred) % 256)
    return bytes(out)


def make_png(width, height, rgba, filters, colour_type=6, interlace=0, corrupt_crc=False):
    stride = width * 4
    raw = b""
    for y in range(height):
        row = rgba[y * stride:(y + 1) * stride]
        above = rgba[(y - 1) * stride:y * stride] if y else None
        kind = filters[y % len(filters)]
        raw += bytes((kind,)) + filter_row(kind, row, above)
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, interlace))
    if corrupt_crc:
        ihdr = ihdr[:-1] + bytes(((ihdr[-1] + 1) % 256,))
    # Two IDAT chunks: the decoder must join them.
    data = zlib.compress(raw)
    half = len(data) // 2
    return (b"\x89PNG\r\n\x1a\n" + ihdr + chunk(b"IDAT", data[:half]) + chunk(b"IDAT", data[half:])
            + chunk(b"IEND", b""))


def run_script(png, width, height):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "in.png")
        target = os.path.join(tmp, "out.cpp")
        with open(source, "wb") as f:
            f.write(png)
        result = subprocess.run([sys.executable, SCRIPT, source, target, str(width), str(height)],
                                capture_output=True, text=True)
        if not os.path.exists(target):
            return result, None
        with open(target, encoding="ascii") as f:
            return result, f.read()


def pixels_of(cpp):
    body = cpp[cpp.index("window_icon_rgba"):]
    body = body[body.index("{"):body.index("};")]
    return bytes(int(v, 16) for v in re.findall(r"0x([0-9a-f]{2})", body))


class PngToRgba(unittest.TestCase):
    def test_every_row_filter_decodes_to_the_original_pixels(self):
        rng = random.Random(7)
        width, height = 9, 10
        rgba = bytes(rng.randrange(256) for _ in range(width * height * 4))
        for filters in ([0], [1], [2], [3], [4], [4, 3, 2, 1, 0]):
            with self.subTest(filters=filters):
                result, cpp = run_script(make_png(width, height, rgba, filters), width, height)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(pixels_of(cpp), rgba)
                self.assertIn(f"window_icon_width = {width};", cpp)
                self.assertIn(f"window_icon_height = {height};", cpp)
                self.assertIn(f"std::array<std::uint8_t, {width * height * 4}>", cpp)

    def test_refuses_what_it_cannot_turn_into_rgba(self):
        rgba = bytes(range(256)) * 4  # 16 x 16 x 4
        cases = {
            "wrong size": (make_png(16, 16, rgba, [0]), 32, 32),
            "colour type 2": (make_png(16, 16, rgba, [0], colour_type=2), 16, 16),
            "interlaced": (make_png(16, 16, rgba, [0], interlace=1), 16, 16),
            "bad CRC": (make_png(16, 16, rgba, [0], corrupt_crc=True), 16, 16),
            "truncated": (make_png(16, 16, rgba, [0])[:60], 16, 16),
            "not a PNG": (b"GIF89a" + bytes(50), 16, 16),
        }
        # A filter type byte past 4.
        raw = b"".join(b"\x05" + rgba[y * 64:(y + 1) * 64] for y in range(16))
        cases["unknown filter"] = (b"\x89PNG\r\n\x1a\n"
                                   + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
                                   + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""), 16, 16)
        for name, (png, width, height) in cases.items():
            with self.subTest(name):
                result, cpp = run_script(png, width, height)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("png_to_rgba:", result.stderr)
                self.assertIsNone(cpp)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
