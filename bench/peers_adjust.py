#!/usr/bin/env python3
"""Pillow timings for adjust_bench: prints "<op> <median ms>" per line.

usage: peers_adjust.py width height runs
Pillow runs on one thread. The picture is random bytes of the same size as the
benchmark's; the timing of these operations does not depend on the content."""
import os
import sys

from peer_timing import median_ms

try:
    from PIL import Image, ImageOps
except ImportError:
    sys.exit(0)


def main():
    width, height, runs = (int(a) for a in sys.argv[1:4])
    img = Image.frombytes("RGB", (width, height), os.urandom(width * height * 3))
    one = [min(255, int(i * 1.1 + 10.5)) for i in range(256)]
    three = one + [255 - i for i in range(256)] + [i // 2 for i in range(256)]
    print("levels1", median_ms(runs, lambda: img.point(one * 3)))
    print("levels3", median_ms(runs, lambda: img.point(three)))
    print("invert", median_ms(runs, lambda: ImageOps.invert(img)))
    shift = [(i + 21) % 256 for i in range(256)]
    ident = list(range(256))

    def hls():
        hsv = img.convert("HSV")
        return hsv.point(shift + ident + ident).convert("RGB")

    print("hls", median_ms(runs, hls))

    def swap():
        r, g, b = img.split()
        return Image.merge("RGB", (b, g, r))

    print("swap", median_ms(runs, swap))


if __name__ == "__main__":
    main()
