#!/usr/bin/env python3
"""Reads every bitmap the encoder tests wrote with Pillow and compares its colours.

RLE4 files go to ImageMagick's convert instead: Pillow 9.4 expands RLE4 absolute runs
differently from every other reader (see the corpus manifest), so without ImageMagick
those files are skipped, never read by Pillow.

Each NAME.bmp sits beside NAME.rgb: width, height and a tolerance as three little-endian
u32, then the RGB bytes the picture must show, top row first. Exit status 77 means
Pillow, ImageMagick (for RLE4 files) or the folder is missing and the check (or part
of it) was skipped.
"""
import glob
import os
import struct
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    print("Pillow is not installed: cross-check skipped")
    sys.exit(77)


def find_imagemagick():
    """ImageMagick's convert as Debian's package installs it, identified by what it says
    it is (another program may be called convert, earlier on PATH). ZOR_TOOL_ROOT (tests
    of this check) looks under another folder."""
    root = os.environ.get("ZOR_TOOL_ROOT", "")
    for path in (root + "/usr/bin/convert", root + "/bin/convert"):
        try:
            out = subprocess.run([path, "-version"], capture_output=True, timeout=30).stdout
        except (OSError, subprocess.SubprocessError):
            continue
        if b"ImageMagick" in out:
            return path
    return None


def main(folder):
    files = sorted(glob.glob(os.path.join(folder, "*.bmp")))
    if not files:
        print(f"no encoded files in {folder}: run the bmp suite first")
        return 77
    failures = 0
    skipped = 0
    magick = find_imagemagick()
    for path in files:
        name = os.path.basename(path)
        with open(path[:-4] + ".rgb", "rb") as f:
            width, height, tolerance = struct.unpack("<III", f.read(12))
            want = f.read()
        with open(path, "rb") as f:
            compression = struct.unpack("<I", f.read(34)[30:34])[0]
        if compression == 2 and not magick:
            print(f"{name}: SKIPPED (RLE4 needs ImageMagick, which is not installed)")
            skipped += 1
            continue
        if compression == 2:
            reader = "ImageMagick"
            data = subprocess.run([magick, path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        else:
            reader = "Pillow"
            with Image.open(path) as im:
                have = im.convert("RGB")
                if have.size != (width, height):
                    print(f"{name}: size have {have.size}, want {(width, height)}")
                    failures += 1
                    continue
                data = have.tobytes()
        worst = max((abs(a - b) for a, b in zip(data, want)), default=0)
        if len(data) != len(want) or worst > tolerance:
            first = next(i for i, (a, b) in enumerate(zip(data, want)) if abs(a - b) > tolerance)
            px = first // 3
            print(f"{name}: pixel ({px % width},{px // width}) channel {first % 3}: have {data[first]}, want {want[first]} (tolerance {tolerance})")
            failures += 1
        else:
            print(f"{name}: ok ({reader}, {width}x{height})")
    print(f"{len(files) - failures - skipped} passed, {failures} failed, {skipped} skipped")
    if failures:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
