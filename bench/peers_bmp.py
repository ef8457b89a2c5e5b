#!/usr/bin/env python3
"""Pillow timings for bmp_bench: prints "<case> <median ms>" per line.

usage: peers_bmp.py runs file24 file8 file32
The files are bmp_bench's pictures (24-bit, 8-bit gray with a palette, 32-bit); each is
read into memory before timing. Decoding is Image.open on the bytes plus load(); the
encode case saves the decoded 24-bit picture as a bitmap into a new memory buffer.
Pillow runs on one thread."""
import io
import sys

from peer_timing import median_ms

try:
    from PIL import Image
except ImportError:
    sys.exit(0)


def decode(data):
    img = Image.open(io.BytesIO(data))
    img.load()
    return img


def main():
    runs = int(sys.argv[1])
    for name, path in zip(("decode24", "decode8", "decode32"), sys.argv[2:5]):
        with open(path, "rb") as f:
            data = f.read()
        print(name, median_ms(runs, lambda: decode(data), warmup=True), flush=True)
        if name == "decode24":
            picture = decode(data)
            print("encode24", median_ms(runs, lambda: picture.save(io.BytesIO(), "BMP"), warmup=True), flush=True)


if __name__ == "__main__":
    main()
