#!/usr/bin/env python3
"""Writes resources/smoothtexture.tiff: the soft bump texture of the glass
filter, 128 x 128 gray pixels of smooth value noise that tiles seamlessly.
Run once; the result is committed. Only the standard library is used."""
import math
import random
import struct
import sys

SIZE = 128
GRID = 8  # noise lattice cells per side

def lattice(seed):
    rnd = random.Random(seed)
    return [[rnd.random() for _ in range(GRID)] for _ in range(GRID)]

def smooth(t):
    return t * t * (3 - 2 * t)

def noise(lat, x, y):
    gx, gy = x * GRID / SIZE, y * GRID / SIZE
    x0, y0 = int(math.floor(gx)), int(math.floor(gy))
    fx, fy = smooth(gx - x0), smooth(gy - y0)
    v = lambda i, j: lat[j % GRID][i % GRID]
    top = v(x0, y0) * (1 - fx) + v(x0 + 1, y0) * fx
    bottom = v(x0, y0 + 1) * (1 - fx) + v(x0 + 1, y0 + 1) * fx
    return top * (1 - fy) + bottom * fy

def pixels():
    a, b = lattice(7), lattice(11)
    out = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            v = 0.7 * noise(a, x, y) + 0.3 * noise(b, 2 * x % SIZE, 2 * y % SIZE)
            out.append(max(0, min(255, int(round(v * 255)))))
    return bytes(out)

def tiff(data):
    # Little-endian baseline TIFF: one strip, uncompressed, min-is-black.
    entries = [
        (256, 3, 1, SIZE), (257, 3, 1, SIZE), (258, 3, 1, 8), (259, 3, 1, 1),
        (262, 3, 1, 1), (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, SIZE),
        (279, 4, 1, len(data)),
    ]
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = ifd_offset + ifd_size
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_offset))
    out += struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        if tag == 273:
            value = data_offset
        if typ == 3:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    out += data
    return bytes(out)

if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "resources/smoothtexture.tiff"
    with open(path, "wb") as f:
        f.write(tiff(pixels()))
