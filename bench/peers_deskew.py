#!/usr/bin/env python3
"""Leptonica timings and angles for deskew_bench, through ctypes on Debian's liblept:
prints "find <ms>", "deskew <ms>" and "angle<i> <degrees>" per page.

usage: peers_deskew.py file width height pages timed runs
The file holds `pages` gray pictures of width x height bytes. "find" is the page
binarised at 130 (pixConvertTo1) and pixFindSkew; "deskew" is pixDeskew (find and
rotate, its default reduction). Leptonica runs on one thread."""
import ctypes
import ctypes.util
import sys

from peer_timing import median_ms


def load():
    for name in ("lept", "leptonica"):
        path = ctypes.util.find_library(name)
        if path:
            return ctypes.CDLL(path)
    for path in ("liblept.so.5", "libleptonica.so.6", "libleptonica.so"):
        try:
            return ctypes.CDLL(path)
        except OSError:
            pass
    return None


def main():
    path, width, height, pages, timed, runs = sys.argv[1], *(int(a) for a in sys.argv[2:7])
    lept = load()
    if lept is None:
        return
    lept.pixReadMem.restype = ctypes.c_void_p
    lept.pixReadMem.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lept.pixConvertTo1.restype = ctypes.c_void_p
    lept.pixConvertTo1.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lept.pixDeskew.restype = ctypes.c_void_p
    lept.pixDeskew.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lept.pixFindSkew.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.POINTER(ctypes.c_float)]
    lept.pixDestroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    if hasattr(lept, "setMsgSeverity"):
        lept.setMsgSeverity(6)  # errors only
    size = width * height
    with open(path, "rb") as f:
        data = f.read()
    header = b"P5 %d %d 255\n" % (width, height)
    pixes = []
    for i in range(pages):
        blob = header + data[i * size:(i + 1) * size]
        pixes.append(ctypes.c_void_p(lept.pixReadMem(blob, len(blob))))

    def destroy(p):
        p = ctypes.c_void_p(p)
        lept.pixDestroy(ctypes.byref(p))

    def find(pix):
        binary = lept.pixConvertTo1(pix, 130)
        angle, conf = ctypes.c_float(0), ctypes.c_float(0)
        lept.pixFindSkew(binary, ctypes.byref(angle), ctypes.byref(conf))
        destroy(binary)
        return angle.value

    for i, pix in enumerate(pixes):
        print("angle%d" % i, find(pix))
    print("find", median_ms(runs, lambda: find(pixes[timed]), warmup=True))
    print("deskew", median_ms(runs, lambda: destroy(lept.pixDeskew(pixes[timed], 0)), warmup=True))
    for pix in pixes:
        destroy(pix.value)


if __name__ == "__main__":
    main()
