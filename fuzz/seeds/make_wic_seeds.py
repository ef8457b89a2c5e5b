#!/usr/bin/env python3
"""Writes the seeds of fuzz_wic_structure into fuzz/seeds/wic_structure/: tiny files of
the WIC plug-in's formats, one per layout the structure readers tell apart. Needs
Pillow (Debian's /usr/bin/python3 has it)."""
import io
import os
import sys

from PIL import Image

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wic_structure")
os.makedirs(out, exist_ok=True)


def picture(mode, size=(6, 4)):
    im = Image.new("RGB", size)
    im.putdata([((x * 40) % 256, (y * 60) % 256, ((x + y) * 30) % 256) for y in range(size[1]) for x in range(size[0])])
    return im.convert(mode) if mode != "RGB" else im


def save(name, im, fmt, **kw):
    buf = io.BytesIO()
    im.save(buf, fmt, **kw)
    with open(os.path.join(out, name), "wb") as f:
        f.write(buf.getvalue())


save("rgb.png", picture("RGB"), "PNG")
save("palette_trns.png", picture("P"), "PNG", transparency=1)
save("gray16.png", picture("L").convert("I").point(lambda v: v * 257).convert("I;16"), "PNG")
save("interlaced_la.png", picture("LA"), "PNG", interlace=1)
save("baseline.jpg", picture("RGB", (16, 16)), "JPEG", quality=50)
save("progressive_gray.jpg", picture("L", (16, 8)), "JPEG", progressive=True, dpi=(300, 300))
save("lzw.tif", picture("RGB"), "TIFF", compression="tiff_lzw")
save("palette_two_pages.tif", picture("P"), "TIFF", save_all=True, append_images=[picture("P", (3, 3))])
save("bilevel_g4.tif", picture("1", (16, 8)), "TIFF", compression="group4")
frames = [picture("P"), picture("P").transpose(Image.FLIP_LEFT_RIGHT)]
save("two_frames.gif", frames[0], "GIF", save_all=True, append_images=frames[1:], disposal=2, transparency=0)
save("icon.ico", picture("RGBA", (16, 16)), "ICO", sizes=[(16, 16)])
print("seeds in", out, file=sys.stderr)
