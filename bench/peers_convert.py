#!/usr/bin/env python3
"""Pillow timings for convert_bench: prints "<op> <median ms>" per line.

usage: peers_convert.py width height runs
Pillow runs on one thread. The picture is random bytes of the benchmark's size; these
conversions do not depend on the content."""
import os
import sys

from peer_timing import median_ms

try:
    from PIL import Image
except ImportError:
    sys.exit(0)


def main():
    width, height, runs = (int(a) for a in sys.argv[1:4])
    rgb = Image.frombytes("RGB", (width, height), os.urandom(width * height * 3))
    rgba = Image.frombytes("RGBA", (width, height), os.urandom(width * height * 4))
    print("gray8", median_ms(runs, lambda: rgb.convert("L")))
    print("to32", median_ms(runs, lambda: rgb.convert("RGBA")))
    print("to24", median_ms(runs, lambda: rgba.convert("RGB")))


if __name__ == "__main__":
    main()
