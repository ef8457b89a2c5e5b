#!/usr/bin/env python3
"""Pillow timings for composite_bench: prints "<op> <median ms>" per line.

usage: peers_composite.py width height overlay tile runs
Pillow runs on one thread. The pictures are random bytes of the benchmark's sizes; the
timing of these operations does not depend on the content."""
import os
import sys

from peer_timing import median_ms

try:
    from PIL import Image, ImageChops
except ImportError:
    sys.exit(0)


def main():
    width, height, overlay, tile, runs = (int(a) for a in sys.argv[1:6])
    page = Image.frombytes("RGB", (width, height), os.urandom(width * height * 3))
    other = Image.frombytes("RGB", (width, height), os.urandom(width * height * 3))
    over = Image.frombytes("RGBA", (overlay, overlay), os.urandom(overlay * overlay * 4))
    at = (1500, 1000)
    # paste with the picture as its own mask: the alpha-weighted copy into the page, in place
    print("paste_mask", median_ms(runs, lambda: page.paste(over, at, over)))
    # alpha_composite needs a 32-bit destination: the same area as a 32-bit page
    area = page.crop((at[0], at[1], at[0] + overlay, at[1] + overlay)).convert("RGBA")
    print("alpha_composite", median_ms(runs, lambda: Image.alpha_composite(area, over)))
    print("multiply", median_ms(runs, lambda: ImageChops.multiply(page, other)))
    print("screen", median_ms(runs, lambda: ImageChops.screen(page, other)))
    print("split", median_ms(runs, lambda: page.split()))
    piece = page.crop((0, 0, tile, tile))

    def tiles():
        for y in range(0, height, tile):
            for x in range(0, width, tile):
                page.paste(piece, (x, y))

    print("tile", median_ms(runs, tiles))


if __name__ == "__main__":
    main()
