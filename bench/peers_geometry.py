#!/usr/bin/env python3
"""Pillow timings for geometry_bench: prints "<op> <median ms>" per line.

usage: peers_geometry.py width height runs
Pillow runs on one thread. The picture is random bytes of the benchmark's size; the
timing of these operations does not depend on the content."""
import os
import sys

from peer_timing import median_ms

try:
    from PIL import Image
except ImportError:
    sys.exit(0)


def main():
    width, height, runs = (int(a) for a in sys.argv[1:4])
    img = Image.frombytes("RGB", (width, height), os.urandom(width * height * 3))
    print("rotate90", median_ms(runs, lambda: img.transpose(Image.Transpose.ROTATE_90)))
    print("flip_lr", median_ms(runs, lambda: img.transpose(Image.Transpose.FLIP_LEFT_RIGHT)))
    print("flip_tb", median_ms(runs, lambda: img.transpose(Image.Transpose.FLIP_TOP_BOTTOM)))
    print("free_bilinear", median_ms(runs, lambda: img.rotate(7.5, resample=Image.Resampling.BILINEAR, expand=True)))
    print("free_nearest", median_ms(runs, lambda: img.rotate(7.5, resample=Image.Resampling.NEAREST, expand=True)))


if __name__ == "__main__":
    main()
