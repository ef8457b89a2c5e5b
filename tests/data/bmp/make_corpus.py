#!/usr/bin/python3
"""Makes the small bitmap corpus of the bmp tests (run from anywhere; writes beside itself).

Every file is written by another program from one of four source pictures, whose pixels
are kept as SOURCE.rgb (width and height as two little-endian u32, then RGB bytes, top
row first). corpus.txt lists each file, its source picture and how it was made; the
test decodes each file and compares it with its source, pixel for pixel.

Programs: Pillow (python3-pil) and ImageMagick 6 (`/usr/bin/convert`). Nothing here
writes RLE4 or top-down files, so those two are derived by this script from files the
programs wrote, with the standard rules (documented at each step): the RLE4 file
re-encodes ImageMagick's uncompressed 4-bit file with runs and absolute groups, and the
top-down files reverse the row order of a Pillow file and negate its height.
"""
import os
import struct
import subprocess
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CONVERT = "/usr/bin/convert"


# ---- The source pictures (odd widths on purpose) ---------------------------------------
def picture(width, height, colour):
    return [[colour(x, y) for x in range(width)] for y in range(height)]


SOURCES = {
    # black and white, for 1-bit files
    "two": picture(11, 5, lambda x, y: (255, 255, 255) if (x * 3 + y * 5) % 7 < 3 else (0, 0, 0)),
    # 16 colours, with runs and noise, for 4-bit files
    "sixteen": picture(13, 7, lambda x, y: [(i * 17, 255 - i * 16, (i * 53) % 256) for i in range(16)][(x // 3 + y * 5 + (x * y) % 3) % 16]),
    # 40 colours, for 8-bit files
    "forty": picture(13, 7, lambda x, y: [((i * 37) % 256, (i * 91) % 256, (i * 13 + 7) % 256) for i in range(40)][(x * 7 + y * 3) % 40]),
    # channels 0 or 255 only: exact in 5-5-5 and 5-6-5 whatever the scaling
    "eight": picture(13, 7, lambda x, y: [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255), (255, 255, 255)][(x + 2 * y) % 8]),
    # full colour, for 24- and 32-bit files
    "colour": picture(13, 7, lambda x, y: ((x * 19 + y * 7) % 256, (x * y * 11 + 3) % 256, (255 - x * 13 - y * 29) % 256)),
}


def write_source(name, rows):
    with open(os.path.join(HERE, name + ".rgb"), "wb") as f:
        f.write(struct.pack("<II", len(rows[0]), len(rows)))
        for row in rows:
            for px in row:
                f.write(bytes(px))


def pil_image(rows, mode):
    im = Image.new("RGB", (len(rows[0]), len(rows)))
    im.putdata([px for row in rows for px in row])
    if mode == "1":
        return im.convert("1", dither=Image.Dither.NONE)
    if mode == "P":
        return im.quantize(colors=256, method=Image.Quantize.MAXCOVERAGE, dither=Image.Dither.NONE)
    return im.convert(mode)


def png_of(rows, tmp):
    path = os.path.join(tmp, "src.png")
    pil_image(rows, "RGB").save(path)
    return path


def magick(rows, tmp, *options):
    subprocess.run([CONVERT, png_of(rows, tmp), *options], check=True)


# ---- Derived forms -----------------------------------------------------------------------
def rle4_row(indices):
    """Standard RLE4: runs of two alternating pixels as (count, two nibbles), stretches of
    at least three pixels as absolute groups padded to 16 bits, a row end of (0, 0)."""
    out, i, n = bytearray(), 0, len(indices)
    while i < n:
        run = min(2, n - i)
        while i + run < n and run < 255 and indices[i + run] == indices[i + run - 2]:
            run += 1
        if run >= 3 or n - i <= 2:
            hi, lo = indices[i], indices[i + 1] if i + 1 < n else 0
            out += bytes([run, (hi << 4) | lo])
            i += run
            continue
        j = i + 1
        while j < n and j - i < 200 and not (j + 2 < n and indices[j + 2] == indices[j]):
            j += 1
        group = indices[i:j]
        if len(group) < 3:
            out += bytes([len(group), (group[0] << 4) | (group[1] if len(group) > 1 else 0)])
        else:
            packed = bytearray()
            for k in range(0, len(group), 2):
                packed.append((group[k] << 4) | (group[k + 1] if k + 1 < len(group) else 0))
            if len(packed) % 2:
                packed.append(0)
            out += bytes([0, len(group)]) + packed
        i = j
    return out + b"\0\0"


def rle4_from(plain_name, out_name):
    data = bytearray(open(os.path.join(HERE, plain_name), "rb").read())
    off, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    assert struct.unpack_from("<H", data, 28)[0] == 4
    stride = ((width * 4 + 31) // 32) * 4
    body = bytearray()
    for r in range(height):  # stored bottom-up, encoded in the same order
        row = data[off + r * stride: off + (r + 1) * stride]
        body += rle4_row([(row[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(width)])
    body += b"\0\1"  # end of bitmap
    head = data[:off]
    struct.pack_into("<I", head, 2, len(head) + len(body))
    struct.pack_into("<I", head, 30, 2)  # BI_RLE4
    struct.pack_into("<I", head, 34, len(body))
    open(os.path.join(HERE, out_name), "wb").write(bytes(head + body))


def top_down_from(bottom_up_name, out_name):
    data = bytearray(open(os.path.join(HERE, bottom_up_name), "rb").read())
    off, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    bits, = struct.unpack_from("<H", data, 28)
    stride = ((width * bits + 31) // 32) * 4
    rows = [data[off + r * stride: off + (r + 1) * stride] for r in range(height)]
    struct.pack_into("<i", data, 22, -height)
    data[off: off + stride * height] = b"".join(reversed(rows))
    open(os.path.join(HERE, out_name), "wb").write(bytes(data))


def main():
    listing = []

    def made(name, source, how):
        listing.append(f"{name} {source} {how}")

    for name, rows in SOURCES.items():
        write_source(name, rows)
    with tempfile.TemporaryDirectory() as tmp:
        pil_image(SOURCES["two"], "1").save(os.path.join(HERE, "pil_1bit.bmp"))
        made("pil_1bit.bmp", "two", "Pillow, mode 1 (1 bit, 40-byte header)")
        pil_image(SOURCES["forty"], "P").save(os.path.join(HERE, "pil_8bit.bmp"))
        made("pil_8bit.bmp", "forty", "Pillow, mode P (8 bits, 256-entry palette)")
        pil_image(SOURCES["colour"], "RGB").save(os.path.join(HERE, "pil_24bit.bmp"))
        made("pil_24bit.bmp", "colour", "Pillow, mode RGB (24 bits)")
        pil_image(SOURCES["colour"], "RGBA").save(os.path.join(HERE, "pil_32bit.bmp"))
        made("pil_32bit.bmp", "colour", "Pillow, mode RGBA (32 bits, alpha 255)")

        magick(SOURCES["sixteen"], tmp, "-type", "palette", "BMP3:" + os.path.join(HERE, "im_4bit.bmp"))
        made("im_4bit.bmp", "sixteen", "ImageMagick BMP3, -type palette (4 bits)")
        magick(SOURCES["forty"], tmp, "-type", "palette", "-compress", "RLE", "BMP3:" + os.path.join(HERE, "im_rle8.bmp"))
        made("im_rle8.bmp", "forty", "ImageMagick BMP3, -compress RLE (RLE8)")
        magick(SOURCES["eight"], tmp, "-alpha", "off", "-define", "bmp:subtype=RGB555", "BMP:" + os.path.join(HERE, "im_555_v5.bmp"))
        # (ImageMagick's BMP3 writer marks 16-bit files as bit fields without writing
        # the masks, so the V5 form, which holds them in the header, is used.)
        made("im_555_v5.bmp", "eight", "ImageMagick BMP (V5 header), bmp:subtype=RGB555 (16 bits, 5-5-5 bit fields)")
        magick(SOURCES["eight"], tmp, "-alpha", "off", "-define", "bmp:subtype=RGB565", "BMP:" + os.path.join(HERE, "im_565_v5.bmp"))
        made("im_565_v5.bmp", "eight", "ImageMagick BMP (V5 header), bmp:subtype=RGB565")
        magick(SOURCES["colour"], tmp, "-alpha", "off", "BMP:" + os.path.join(HERE, "im_24bit_v5.bmp"))
        made("im_24bit_v5.bmp", "colour", "ImageMagick BMP (V5 header, 24 bits)")
        magick(SOURCES["sixteen"], tmp, "-type", "palette", "BMP2:" + os.path.join(HERE, "im_core_4bit.bmp"))
        made("im_core_4bit.bmp", "sixteen", "ImageMagick BMP2 (12-byte Windows 2.x / OS/2 1.x header, 4 bits)")
        magick(SOURCES["two"], tmp, "-type", "bilevel", "BMP2:" + os.path.join(HERE, "im_core_1bit.bmp"))
        made("im_core_1bit.bmp", "two", "ImageMagick BMP2 (core header, 1 bit)")
        magick(SOURCES["colour"], tmp, "-alpha", "off", "BMP2:" + os.path.join(HERE, "im_core_24bit.bmp"))
        made("im_core_24bit.bmp", "colour", "ImageMagick BMP2 (core header, 24 bits)")

    rle4_from("im_4bit.bmp", "rle4.bmp")
    made("rle4.bmp", "sixteen", "derived: im_4bit.bmp re-encoded as RLE4 by this script")
    top_down_from("pil_8bit.bmp", "topdown_8bit.bmp")
    made("topdown_8bit.bmp", "forty", "derived: pil_8bit.bmp with its rows reversed and a negative height")
    top_down_from("pil_24bit.bmp", "topdown_24bit.bmp")
    made("topdown_24bit.bmp", "colour", "derived: pil_24bit.bmp with its rows reversed and a negative height")

    with open(os.path.join(HERE, "corpus.txt"), "w") as f:
        f.write("# file source how-made (written by make_corpus.py)\n")
        f.write("\n".join(listing) + "\n")


if __name__ == "__main__":
    main()
