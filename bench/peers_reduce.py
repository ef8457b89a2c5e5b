#!/usr/bin/env python3
"""Pillow timings for reduce_bench: prints "<op> <method> <median ms> <mse>" per line.

usage: peers_reduce.py raw_file width height runs
raw_file holds the benchmark's picture, rows of blue, green, red bytes. Pillow runs on
one thread. The error is the mean squared difference per channel against the picture."""
import sys

from peer_timing import median_and_result

try:
    from PIL import Image, ImageChops, ImageStat
except ImportError:
    sys.exit(0)


def mse(img, quantized):
    diff = ImageChops.difference(img, quantized.convert("RGB"))
    rms = ImageStat.Stat(diff).rms
    return sum(v * v for v in rms) / len(rms)


def main():
    path, width, height, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    with open(path, "rb") as f:
        img = Image.frombytes("RGB", (width, height), f.read(), "raw", "BGR")
    fs, none = Image.Dither.FLOYDSTEINBERG, Image.Dither.NONE
    methods = {"octree": Image.Quantize.FASTOCTREE, "mediancut": Image.Quantize.MEDIANCUT}
    # quantize() with a method builds the palette and maps without diffusion; diffusion
    # is a second pass that maps the picture onto that palette.
    def reduce(colors, method, dither):
        q = img.quantize(colors=colors, method=method)
        return q if dither == none else img.quantize(palette=q, dither=dither)

    for op, colors, dither in (("q256", 256, none), ("q256fs", 256, fs), ("q2fs", 2, fs)):
        for name, method in methods.items():
            ms, q = median_and_result(runs, lambda: reduce(colors, method, dither))
            print(op, name, "%.1f" % ms, "%.2f" % mse(img, q), flush=True)


if __name__ == "__main__":
    main()
