#!/usr/bin/env python3
"""Writes the bundled sample metafile sample.wmf: a placeable standard metafile of
1600 x 1200 units (1200 per inch) that sets its own window and draws a blue rectangle
over the left half, a red ellipse and a green triangle, with a black outline.
Python 3 standard library only. Usage: make_sample_wmf.py [OUT]"""
import struct
import sys


def record(function, *params):
    return struct.pack('<IH', 3 + len(params), function) + struct.pack('<%dH' % len(params), *(p & 0xFFFF for p in params))


def main(path):
    body = [
        record(0x020B, 0, 0),  # SETWINDOWORG (y, x)
        record(0x020C, 1200, 1600),  # SETWINDOWEXT (y, x)
        record(0x02FA, 0, 8, 0, 0, 0),  # CREATEPENINDIRECT: solid, 8 wide, black
        record(0x02FC, 0, 0x0000, 0x00FF, 0),  # CREATEBRUSHINDIRECT: solid blue (0x00FF0000)
        record(0x012D, 0),  # SELECTOBJECT pen
        record(0x012D, 1),  # SELECTOBJECT brush
        record(0x041B, 1200, 800, 0, 0),  # RECTANGLE (bottom, right, top, left)
        record(0x01F0, 1),  # DELETEOBJECT brush
        record(0x02FC, 0, 0x00FF, 0x0000, 0),  # red brush
        record(0x012D, 1),
        record(0x0418, 1000, 1500, 200, 500),  # ELLIPSE (bottom, right, top, left)
        record(0x01F0, 1),
        record(0x02FC, 0, 0xFF00, 0x0000, 0),  # green brush
        record(0x012D, 1),
        record(0x0324, 3, 900, 100, 1500, 100, 1200, 600),  # POLYGON
        record(0x01F0, 1),
        record(0x01F0, 0),
        struct.pack('<IH', 3, 0),  # EOF
    ]
    records = b''.join(body)
    largest = max(struct.unpack_from('<I', r)[0] for r in body)
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(records)) // 2, 2, largest, 0)
    placeable = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, 1600, 1200, 1200, 0)
    checksum = 0
    for i in range(0, 20, 2):
        checksum ^= struct.unpack_from('<H', placeable, i)[0]
    with open(path, 'wb') as f:
        f.write(placeable + struct.pack('<H', checksum) + header + records)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'sample.wmf')
