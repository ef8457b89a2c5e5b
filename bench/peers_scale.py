#!/usr/bin/env python3
"""Pillow timings for scale_bench: prints "<op> <median ms>" per line and writes each
result as rows of blue, green, red bytes to <out_dir>/<op>.raw, so that the benchmark
can measure its error against the other results.

usage: peers_scale.py big_raw width height small_raw width height runs out_dir
The raw files hold the benchmark's pictures (blue, green, red). Pillow runs on one
thread. Downscales go from the big picture to a quarter of its sides, upscales from the
small one to four times its sides."""
import os
import sys

from peer_timing import median_and_result

try:
    from PIL import Image
except ImportError:
    sys.exit(0)


def load(path, width, height):
    with open(path, "rb") as f:
        return Image.frombytes("RGB", (width, height), f.read(), "raw", "BGR")


def main():
    big = load(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
    small = load(sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
    runs, out_dir = int(sys.argv[7]), sys.argv[8]
    down = (big.width // 4, big.height // 4)
    up = (small.width * 4, small.height * 4)
    R = Image.Resampling
    ops = (
        ("down_area", lambda: big.reduce(4)),
        ("down_cubic", lambda: big.resize(down, R.BICUBIC)),
        ("down_nearest", lambda: big.resize(down, R.NEAREST)),
        ("up_cubic", lambda: small.resize(up, R.BICUBIC)),
        ("up_nearest", lambda: small.resize(up, R.NEAREST)),
    )
    for name, fn in ops:
        ms, result = median_and_result(runs, fn, warmup=True)
        with open(os.path.join(out_dir, name + ".raw"), "wb") as f:
            f.write(result.tobytes("raw", "BGR"))
        print(name, "%.2f" % ms, flush=True)


if __name__ == "__main__":
    main()
