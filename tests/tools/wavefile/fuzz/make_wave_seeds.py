#!/usr/bin/python3
"""Writes the WAV reader fuzz target's seeds of odd chunks (seeds/), beside the two plain files kept there.
Each is a stereo 16-bit file with a 3-byte chunk ("LIST" unless said) before the format or the data, its pad
byte kept or left out. Run it from anywhere, it writes beside itself.

- pad-zero.wav                     the pad 0, before the data.
- pad-d.wav                        the pad 'd', before the data: read a byte early, "ddat" is no chunk.
- pad-d-before-ata.wav             the pad 'd' before a chunk named "ata!": read a byte early, "data".
- no-pad-before-data.wav           the pad left out before 0x120 bytes of data whose first byte is 0: read a
                                   byte on, "ata" and the size's low byte ' ' look like a chunk that fits.
- no-pad-before-data-unprintable.wav  the same with 0x100 bytes of data (the size's low byte 0).
- no-pad-before-extensible.wav     the pad left out before a 40-byte extensible format (low size byte '(').
- pad-f-before-format.wav          the pad 'f' before the format.
- no-pad-before-list.wav           the pad left out before a LIST of 0x42 ('B') bytes, then the data.
- printable-pad-then-no-pad.wav    a chunk padded with 'J' before the format, one unpadded before the data.
- printable-pad-then-zero-id.wav   the pad ' ', then a 4-byte JUNK and a chunk of id 0 and size 0 before the
                                   data: read a byte early, " JUN" is a chunk of 0x44B bytes.
- no-pad-then-zero-id.wav          the pad left out before a chunk of id 0 and size 0, then the data.
- pad-zero-before-zero-junk.wav    the pad 0, a 4-byte fact chunk and 4000 zero bytes of JUNK before the
                                   data: read a byte early, "\0fac" is a chunk that lands in the zeros.
- pad-x-before-zero-junk.wav       the same with the pad 'x'.
- no-pad-before-zero-junk.wav      the pad left out before 4002 zero bytes of JUNK, then the data: read a byte
                                   late, "UNK\xA2" is a chunk of 15 bytes that lands in the zeros.
- pad-x-before-bext-holding-format.wav  the pad 'x', a 1-byte JUNK (pad 0) and a 600-byte bext whose body holds
                                   a mono format and data where the reading without the pad lands ("xJUN" of
                                   0x14B bytes), then the data.
- pad-x-bext-before-format.wav     the same before the format.

The seeds named run-*.bin describe files past the reader's 1 MiB look-ahead in the fuzz target's runs ("\xFFrun",
a byte n, a 24-bit count and n % 8 + 1 bytes repeated count times):
- run-pad-x-data-across-look-ahead.bin  the pad 'x', a LIST of 16, a zero-filled JUNK holding a data header
                                   where "xLIS" leads, an empty chunk and the data's header across the
                                   look-ahead's end, 4 frames (the fuzz target reads it again behind a chunk
                                   that sets its look-ahead's pieces out of step, so the file's end is read
                                   ahead).
- run-no-pad-ending-at-look-ahead.bin  a 1-byte chunk first, its pad left out before a JUNK of 32 zeros holding
                                   a chunk of 1.5 MiB a byte in, then the format, the data and zeros up to the
                                   look-ahead's end counted from the JUNK: a pipe short enough to be compared
                                   with a file.
- run-no-pad-before-chunk-past-look-ahead.bin  the pad left out before a JUNK of 1.5 MiB + 0x41 (pad 0), then
                                   the data.
"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def chunk(tag, body, pad=b""):
    return tag + struct.pack("<I", len(body)) + body + pad


def fmt(extensible=False):
    body = struct.pack("<HHIIHH", 0xFFFE if extensible else 1, 2, 48000, 48000 * 4, 4, 16)
    if extensible:
        body += struct.pack("<HHIH", 22, 16, 3, 1) + bytes(14)
    return chunk(b"fmt ", body)


def data(size):
    return chunk(b"data", bytes([0]) + bytes((i * 37 + 11) & 0xFF for i in range(1, size)))


def run(pattern, count):
    return b"\xffrun" + bytes([len(pattern) - 1]) + struct.pack("<I", count)[:3] + pattern


def wave(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


ABC = b"abc"
LIST = chunk(b"LIST", b"INFO" + b"i" * (0x42 - 4))
FACT = chunk(b"fact", b"\0A\0\0")
INNER = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16)) + chunk(b"data", b"\x33" * 64)
BEXT = chunk(b"bext", (b"z" * (340 - 19) + INNER).ljust(600, b"z"))
SEEDS = {
    "pad-zero.wav": wave(fmt(), chunk(b"LIST", ABC, b"\0"), data(0x120)),
    "pad-d.wav": wave(fmt(), chunk(b"LIST", ABC, b"d"), data(0x120)),
    "pad-d-before-ata.wav": wave(fmt(), chunk(b"LIST", ABC, b"d"), chunk(b"ata!", b"\1\2\3\4"), data(0x120)),
    "no-pad-before-data.wav": wave(fmt(), chunk(b"LIST", ABC), data(0x120)),
    "no-pad-before-data-unprintable.wav": wave(fmt(), chunk(b"LIST", ABC), data(0x100)),
    "no-pad-before-extensible.wav": wave(chunk(b"LIST", ABC), fmt(True), data(0x120)),
    "pad-f-before-format.wav": wave(chunk(b"LIST", ABC, b"f"), fmt(), data(0x120)),
    "no-pad-before-list.wav": wave(fmt(), chunk(b"junk", ABC), LIST, data(0x120)),
    "printable-pad-then-no-pad.wav": wave(chunk(b"junk", ABC, b"J"), fmt(), chunk(b"LIST", ABC), data(0x120)),
    "printable-pad-then-zero-id.wav": wave(fmt(), chunk(b"LIST", ABC, b" "), chunk(b"JUNK", b"\1\2\3\4"), bytes(8),
                                           data(0x120)),
    "no-pad-then-zero-id.wav": wave(fmt(), chunk(b"LIST", ABC), bytes(8), data(0x120)),
    "pad-zero-before-zero-junk.wav": wave(fmt(), chunk(b"LIST", ABC, b"\0"), FACT, chunk(b"JUNK", bytes(4000)),
                                          data(0x120)),
    "pad-x-before-zero-junk.wav": wave(fmt(), chunk(b"LIST", ABC, b"x"), FACT, chunk(b"JUNK", bytes(4000)),
                                       data(0x120)),
    "no-pad-before-zero-junk.wav": wave(fmt(), chunk(b"LIST", ABC), chunk(b"JUNK", bytes(4002)), data(0x120)),
    "pad-x-before-bext-holding-format.wav": wave(fmt(), chunk(b"LIST", ABC, b"x"), chunk(b"JUNK", b"\7", b"\0"), BEXT,
                                                 data(0x120)),
    "pad-x-bext-before-format.wav": wave(chunk(b"LIST", ABC, b"x"), chunk(b"JUNK", b"\7", b"\0"), BEXT, fmt(),
                                         data(0x120)),
}

LOOK_AHEAD = 1 << 20
JUNK_ACROSS = LOOK_AHEAD - 46  # from the pad: LIST at 1, JUNK at 25, its body at 33, the data's header at 2^20 - 5
SEEDS.update({
    "run-pad-x-data-across-look-ahead.bin": wave(
        fmt(), chunk(b"LIST", ABC, b"x"), chunk(b"LIST", b"i" * 16),
        b"JUNK" + struct.pack("<I", JUNK_ACROSS) + run(b"\0", 0x105C - 33) + b"data" + struct.pack("<I", 4000)
        + run(b"\0", JUNK_ACROSS - (0x105C - 33) - 8), chunk(b"junk", b""), data(16)),
    "run-no-pad-ending-at-look-ahead.bin": wave(
        chunk(b"LIST", b"a"), chunk(b"JUNK", b"\0abcd\0\0\x18\0" + bytes(23)), fmt(), data(0x120),
        run(b"\0", LOOK_AHEAD - 40 - 24 - 8 - 0x120)),
    "run-no-pad-before-chunk-past-look-ahead.bin": wave(
        fmt(), chunk(b"LIST", ABC), b"JUNK" + struct.pack("<I", 0x180041) + run(b"x", 0x180041) + b"\0", data(0x120)),
})

for name, contents in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(contents)
