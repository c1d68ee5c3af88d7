#!/usr/bin/python3
"""Writes the PNG fuzz target's seeds whose images are far larger than their image data can hold at 32 bits a
pixel, each under 4 KiB (libFuzzer's default input size): run it from anywhere, it writes into seeds/ beside
itself. The other seeds there are kept as found.

- grey1-4000-every-row.png     1-bit grey 4000 x 4000, every row present (all black) in some 2 KB of data.
- grey1-4000-text-beside.png   the same size from 3 KB of text beside 20 bytes of data.
- grey1-interlaced-4000.png    1-bit grey 4000 x 4000 interlaced, every pass's rows present.
- wide-40000.png               32-bit 40000 x 1: wider than any surface the renderers take.
- text-claims-2gib.png         a text chunk before the image data claiming 2 GiB in a file of 60 bytes.
"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, interlaced, data, text=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    chunks = chunk(b"IHDR", header)
    if text:
        chunks += chunk(b"tEXt", b"Comment\0" + text)
    return b"\x89PNG\r\n\x1a\n" + chunks + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def rows(width, height, bits_per_pixel):
    return (b"\0" + bytes((width * bits_per_pixel + 7) // 8)) * height


def interlaced_rows(width, height):
    # The seven passes of Adam7, each its own sub-image of filtered 1-bit rows.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = b""
    for x0, y0, dx, dy in passes:
        w = (width - x0 + dx - 1) // dx
        h = (height - y0 + dy - 1) // dy
        if w > 0 and h > 0:
            out += rows(w, h, 1)
    return out


SEEDS = {
    "grey1-4000-every-row.png": png(4000, 4000, 1, 0, False, zlib.compress(rows(4000, 4000, 1), 9)),
    "grey1-4000-text-beside.png": png(4000, 4000, 1, 0, False, zlib.compress(b"\0" * 20, 9)[:20], b"x" * 3000),
    "grey1-interlaced-4000.png": png(4000, 4000, 1, 0, True, zlib.compress(interlaced_rows(4000, 4000), 9)),
    "wide-40000.png": png(40000, 1, 8, 6, False, zlib.compress(rows(40000, 1, 32), 9)),
    "text-claims-2gib.png": png(3, 2, 8, 6, False, zlib.compress(rows(3, 2, 32)))[:33]
    + struct.pack(">I", 0x7FFFFFFF) + b"tEXtComment\0xxxx",
}

for name, data in SEEDS.items():
    assert len(data) < 4096, name
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)
