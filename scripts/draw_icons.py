#!/usr/bin/env python3
"""Draws the NUBO icon artwork (a white cloud on a rounded blue square) and writes every icon file.

Only the standard library is used: the shapes are signed distance functions, and each pixel's
coverage comes from its distance to the edge, which gives smooth anti-aliased outlines at every
size without supersampling. Run it from anywhere; it writes into the icons/ folder next to scripts/.

Outputs (committed, the build reads them and never reruns this script):
  16/24/32/48/64/128/256 px PNGs, 128x128@2x.png (256 px), icon.ico and icon.icns.
"""

import math
import pathlib
import struct
import sys
import zlib

ICONS_DIR = pathlib.Path(__file__).resolve().parent.parent / "icons"

# The executable's icon group lists its images in this order; icon.ico keeps the same order
# because the resource compiler numbers the icon resources in the order of the .ico directory.
ICO_SIZES = (32, 16, 24, 48, 64, 256)

# PNG-based icns entries: (type code, pixel size).
ICNS_ENTRIES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"icp6", 64),
    (b"ic07", 128),
    (b"ic08", 256),
    (b"ic11", 32),  # 16 pt at 2x
    (b"ic12", 64),  # 32 pt at 2x
    (b"ic13", 256),  # 128 pt at 2x
)

# Colours (sRGB, 0..255).
TOP_BLUE = (56, 140, 248)
BOTTOM_BLUE = (22, 86, 214)
SHADOW_BLUE = (10, 48, 140)
CLOUD_TOP = (255, 255, 255)
CLOUD_BOTTOM = (222, 236, 255)


# --- geometry, in canvas units (0..1 across the image) ---------------------------------------

def sd_rounded_box(px, py, cx, cy, half_w, half_h, radius):
    """Signed distance from (px, py) to a rounded rectangle centred on (cx, cy)."""
    qx = abs(px - cx) - (half_w - radius)
    qy = abs(py - cy) - (half_h - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def sd_circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


# The cloud: three puffs over a flat-bottomed rounded base.
CLOUD_PUFFS = (
    (0.355, 0.555, 0.125),
    (0.525, 0.455, 0.175),
    (0.680, 0.565, 0.115),
)
CLOUD_BASE = (0.50, 0.640, 0.295, 0.095, 0.095)  # cx, cy, half width, half height, radius


def sd_cloud(px, py):
    d = sd_rounded_box(px, py, *CLOUD_BASE)
    for cx, cy, r in CLOUD_PUFFS:
        d = min(d, sd_circle(px, py, cx, cy, r))
    return d


def sd_tile(px, py, size):
    # A one-pixel margin at 16 px, growing with the size, keeps the tile off the image edge.
    margin = max(1.0 / size, 0.0625)
    half = 0.5 - margin
    return sd_rounded_box(px, py, 0.5, 0.5, half, half, half * 0.46)


# --- compositing ------------------------------------------------------------------------------

def coverage(distance_px):
    """Fraction of a pixel covered by a shape whose edge is distance_px away from its centre."""
    return min(1.0, max(0.0, 0.5 - distance_px))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def over(top, top_alpha, under, under_alpha):
    """Straight-alpha "over": top (colour, alpha) composited onto under (colour, alpha)."""
    out_alpha = top_alpha + under_alpha * (1.0 - top_alpha)
    if out_alpha <= 0.0:
        return (0.0, 0.0, 0.0), 0.0
    colour = tuple(
        (t * top_alpha + u * under_alpha * (1.0 - top_alpha)) / out_alpha
        for t, u in zip(top, under)
    )
    return colour, out_alpha


def render(size):
    """Returns the image as straight-alpha RGBA bytes, rows top to bottom."""
    pixels = bytearray()
    # Softer shadow on large images, none below 24 px where it would only muddy the outline.
    shadow_strength = 0.0 if size < 24 else 0.30
    shadow_offset = 0.025
    shadow_blur = 0.035 * size
    cloud_top_y = min(cy - r for _, cy, r in CLOUD_PUFFS)
    cloud_bottom_y = CLOUD_BASE[1] + CLOUD_BASE[3]
    for y in range(size):
        py = (y + 0.5) / size
        tile_colour = mix(TOP_BLUE, BOTTOM_BLUE, py)
        cloud_colour = mix(CLOUD_TOP, CLOUD_BOTTOM,
                           min(1.0, max(0.0, (py - cloud_top_y) / (cloud_bottom_y - cloud_top_y))))
        for x in range(size):
            px = (x + 0.5) / size
            tile_alpha = coverage(sd_tile(px, py, size) * size)
            colour, alpha = tile_colour, tile_alpha
            if shadow_strength and tile_alpha > 0.0:
                d = sd_cloud(px, py - shadow_offset) * size
                shadow = shadow_strength * min(1.0, max(0.0, 0.5 - d / shadow_blur))
                # The shadow only darkens the tile, so it is clipped to the tile's coverage.
                colour, alpha = over(SHADOW_BLUE, shadow * tile_alpha, colour, alpha)
            cloud_alpha = coverage(sd_cloud(px, py) * size)
            if cloud_alpha > 0.0:
                colour, alpha = over(cloud_colour, cloud_alpha, colour, alpha)
            a = round(alpha * 255)
            if a == 0:
                pixels += b"\0\0\0\0"
            else:
                pixels += bytes(min(255, max(0, round(c))) for c in colour) + bytes((a,))
    return bytes(pixels)


# --- file formats -----------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(size, rgba):
    """8-bit RGBA (colour type 6), non-interlaced, filter 0 on every row."""
    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def encode_ico(images):
    """An .ico whose entries are PNG files; images is a list of (size, png bytes) in entry order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, png in images:
        dim = 0 if size == 256 else size  # the directory's byte holds 256 as 0
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    return header + directory + b"".join(png for _, png in images)


def encode_icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(png)) + png for kind, png in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    ICONS_DIR.mkdir(exist_ok=True)
    pngs = {size: encode_png(size, render(size)) for size in (16, 24, 32, 48, 64, 128, 256)}
    outputs = {f"{size}x{size}.png": png for size, png in pngs.items()}
    outputs["128x128@2x.png"] = pngs[256]
    outputs["icon.ico"] = encode_ico([(size, pngs[size]) for size in ICO_SIZES])
    outputs["icon.icns"] = encode_icns([(kind, pngs[size]) for kind, size in ICNS_ENTRIES])
    for name, data in outputs.items():
        (ICONS_DIR / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes", file=sys.stderr)


if __name__ == "__main__":
    main()
