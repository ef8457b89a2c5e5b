#!/usr/bin/env python3
"""Pillow timings for filter_bench: prints "<op> <median ms> <same>" per line, where
same is 1 when Pillow's pixels equal the ones filter_bench wrote for that operation, 0
when not, -1 where Pillow computes something else (its blur rounds, ours truncates).

usage: peers_filter.py folder width height runs
folder holds "picture" (the benchmark's bytes, taken as RGB: every filter here treats
the channels alike) and zorlib40's result of each operation under the operation's name.
Pillow runs on one thread."""
import os
import sys

from peer_timing import median_and_result

try:
    from PIL import Image, ImageFilter
except ImportError:
    sys.exit(0)


def main():
    folder = sys.argv[1]
    width, height, runs = (int(a) for a in sys.argv[2:5])
    with open(os.path.join(folder, "picture"), "rb") as f:
        img = Image.frombytes("RGB", (width, height), f.read())
    filters = [
        # The rank one below the middle of the window, as ours.
        ("median3", ImageFilter.RankFilter(3, 3), True),
        ("median5", ImageFilter.RankFilter(5, 11), True),
        ("sharpen", ImageFilter.Kernel((3, 3), [-1, -1, -1, -1, 9, -1, -1, -1, -1], scale=1, offset=0), True),
        ("blur", ImageFilter.Kernel((3, 3), [1, 2, 1, 2, 4, 2, 1, 2, 1], scale=16, offset=0), False),
        ("blur5", ImageFilter.Kernel((5, 5), [a * b for a in (1, 4, 6, 4, 1) for b in (1, 4, 6, 4, 1)], scale=256, offset=0), False),
    ]
    for name, flt, comparable in filters:
        # Calls of seconds are timed once: more runs would add minutes, not precision.
        ms, out = median_and_result(1, lambda: img.filter(flt))
        if ms < 1000:
            ms, out = median_and_result(runs, lambda: img.filter(flt))
        same = -1
        if comparable:
            with open(os.path.join(folder, name), "rb") as f:
                same = 1 if out.tobytes() == f.read() else 0
        print(name, ms, same, flush=True)


if __name__ == "__main__":
    main()
