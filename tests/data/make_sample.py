#!/usr/bin/env python3
"""Writes sample.bmp beside this script: the bundled sample picture of zorimg.

A 640 x 480, 24-bit Windows bitmap drawn from formulas only (Python 3 standard
library, no imaging package), so the file can be rebuilt byte for byte:

  - background: hue running left to right, brightness falling from top to bottom,
    the smooth gradients that show banding and dithering after colour reduction;
  - three overlapping discs (red, green, blue, added where they overlap);
  - a gray ramp along the bottom and a checkerboard on the right (fine detail);
  - a yellow arrow in the top-left corner pointing up, so that any rotation or
    mirror is obvious at a glance.

Usage: python3 tests/data/make_sample.py [output path]
"""
import colorsys
import os
import struct
import sys

WIDTH, HEIGHT = 640, 480


def background(x, y):
    hue = x / WIDTH
    value = 1.0 - 0.65 * y / HEIGHT
    r, g, b = colorsys.hsv_to_rgb(hue, 0.85, value)
    return int(r * 255 + 0.5), int(g * 255 + 0.5), int(b * 255 + 0.5)


DISCS = [  # centre x, centre y, radius, colour added inside
    (250, 200, 110, (200, 0, 0)),
    (340, 200, 110, (0, 200, 0)),
    (295, 285, 110, (0, 0, 200)),
]


def in_arrow(x, y):
    # Upward arrow: a triangle head above a shaft, inside the box 20..100 x 20..140.
    if 20 <= y < 70:
        half = (y - 20) * 40 // 50
        return 60 - half <= x <= 60 + half
    return 70 <= y < 140 and 45 <= x < 75


def pixel(x, y):
    if y >= HEIGHT - 40:  # gray ramp, 32 steps
        level = (x * 32 // WIDTH) * 255 // 31
        return level, level, level
    if in_arrow(x, y):
        return 255, 230, 0
    if 500 <= x < 620 and 40 <= y < 160:  # checkerboard of 8-pixel squares
        return (250, 250, 250) if ((x // 8) + (y // 8)) % 2 == 0 else (10, 10, 10)
    r, g, b = background(x, y)
    inside = False
    for cx, cy, radius, (dr, dg, db) in DISCS:
        if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
            if not inside:
                r, g, b = r // 4, g // 4, b // 4
                inside = True
            r, g, b = min(255, r + dr), min(255, g + dg), min(255, b + db)
    return r, g, b


def bitmap_bytes():
    row_size = (WIDTH * 3 + 3) & ~3
    image_size = row_size * HEIGHT
    pixels_per_metre = 3780  # 96 DPI
    header = b"BM" + struct.pack("<IHHI", 14 + 40 + image_size, 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, image_size,
                       pixels_per_metre, pixels_per_metre, 0, 0)
    rows = []
    for y in range(HEIGHT - 1, -1, -1):  # rows are stored bottom-up
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        rows.append(bytes(row))
    return header + info + b"".join(rows)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.bmp")
    data = bitmap_bytes()
    with open(out, "wb") as f:
        f.write(data)
    print(f"{out}: {WIDTH} x {HEIGHT}, 24-bit, {len(data)} bytes")


if __name__ == "__main__":
    main()
