#!/usr/bin/env python3
"""Pillow and numpy timings for statistics_bench: prints "<op> <median ms>" per line,
plus the answers the benchmark compares ("colours", "bbox_left", "bbox_bottom").

usage: peers_statistics.py file width height runs
The file holds two pictures of width x height x 3 bytes (blue, green, red): the
picture, then the same picture inside a white frame. Pillow runs on one thread; numpy's
unique sorts on one thread."""
import sys

from peer_timing import median_and_result, median_ms

try:
    from PIL import Image, ImageChops, ImageOps
except ImportError:
    sys.exit(0)


def main():
    path, width, height, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    size = width * height * 3
    with open(path, "rb") as f:
        data = f.read()
    img = Image.frombytes("RGB", (width, height), data[:size], "raw", "BGR")
    framed = Image.frombytes("RGB", (width, height), data[size:2 * size], "raw", "BGR")

    def histograms():
        return img.histogram(), img.convert("L").histogram()

    print("histograms", median_ms(runs, histograms, warmup=True))
    ms, found = median_and_result(max(1, runs // 2), lambda: img.getcolors(width * height), warmup=False)
    print("getcolors", ms)
    print("colours", len(found))
    print("autocontrast", median_ms(runs, lambda: ImageOps.autocontrast(img), warmup=True))
    white = Image.new("RGB", (width, height), (255, 255, 255))
    ms, bbox = median_and_result(runs, lambda: ImageChops.difference(framed, white).getbbox(), warmup=True)
    print("getbbox", ms)
    print("bbox_left", bbox[0])
    print("bbox_bottom", bbox[3])
    try:
        import numpy as np
    except ImportError:
        return
    pixels = np.frombuffer(data[:size], dtype=np.uint8).reshape(-1, 3)
    packed = pixels[:, 0].astype(np.uint32) | (pixels[:, 1].astype(np.uint32) << 8) | (pixels[:, 2].astype(np.uint32) << 16)
    print("unique", median_ms(max(1, runs // 2), lambda: np.unique(packed).size))


if __name__ == "__main__":
    main()
