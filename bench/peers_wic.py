#!/usr/bin/env python3
"""Pillow and OpenCV timings for wic_bench: writes "<case> <median ms>" lines to OUT.

usage: peers_wic.py runs file.png file.jpg OUT
The files are wic_bench's 6000 x 4000 pictures, each read into memory before timing.
Decoding is from those bytes into a picture in memory; encoding writes the decoded
picture into a new memory buffer (PNG at each library's default level, JPEG at quality
90). Both peers run on one thread. A missing peer writes no lines."""
import io
import os
import sys

from peer_timing import median_ms


def pillow(runs, png, jpg, out):
    try:
        from PIL import Image
    except ImportError:
        return

    def decode(data):
        img = Image.open(io.BytesIO(data))
        img.load()
        return img

    picture = decode(png)
    out.write("pillow_png_decode %.3f\n" % median_ms(runs, lambda: decode(png), warmup=True))
    out.write("pillow_jpeg_decode %.3f\n" % median_ms(runs, lambda: decode(jpg), warmup=True))
    out.write("pillow_png_encode %.3f\n" % median_ms(runs, lambda: picture.save(io.BytesIO(), "PNG"), warmup=True))
    out.write("pillow_jpeg_encode %.3f\n" % median_ms(runs, lambda: picture.save(io.BytesIO(), "JPEG", quality=90), warmup=True))


def opencv(runs, png, jpg, out):
    try:
        import cv2
        import numpy
    except ImportError:
        return
    cv2.setNumThreads(1)
    png_bytes = numpy.frombuffer(png, dtype=numpy.uint8)
    jpg_bytes = numpy.frombuffer(jpg, dtype=numpy.uint8)
    picture = cv2.imdecode(png_bytes, cv2.IMREAD_UNCHANGED)
    out.write("opencv_png_decode %.3f\n" % median_ms(runs, lambda: cv2.imdecode(png_bytes, cv2.IMREAD_UNCHANGED), warmup=True))
    out.write("opencv_jpeg_decode %.3f\n" % median_ms(runs, lambda: cv2.imdecode(jpg_bytes, cv2.IMREAD_UNCHANGED), warmup=True))
    out.write("opencv_png_encode %.3f\n" % median_ms(runs, lambda: cv2.imencode(".png", picture), warmup=True))
    out.write("opencv_jpeg_encode %.3f\n" % median_ms(runs, lambda: cv2.imencode(".jpg", picture, [cv2.IMWRITE_JPEG_QUALITY, 90]), warmup=True))


def main():
    runs = int(sys.argv[1])
    with open(sys.argv[2], "rb") as f:
        png = f.read()
    with open(sys.argv[3], "rb") as f:
        jpg = f.read()
    # Written under a temporary name and renamed when complete: the benchmark waits for
    # the final name (under Wine it cannot wait for a Linux process to end).
    part = sys.argv[4] + ".part"
    with open(part, "w") as out:
        pillow(runs, png, jpg, out)
        opencv(runs, png, jpg, out)
    os.replace(part, sys.argv[4])


if __name__ == "__main__":
    main()
