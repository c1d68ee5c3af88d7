#!/usr/bin/env python3
"""Writes the bitmap tests' fixture image: Tarvix.png, 6 x 4 pixels, red = 40 x column, green = 60 x row,
blue 200, opaque but for the bottom-right pixel (alpha 128). Run from this folder."""
import struct
import zlib


def png(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def tarvix(x, y):
    return (40 * x, 60 * y, 200, 128 if (x, y) == (5, 3) else 255)


with open("Tarvix.png", "wb") as f:
    f.write(png(6, 4, tarvix))
open("Empty.png", "wb").close()
