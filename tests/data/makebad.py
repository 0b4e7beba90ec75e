#!/usr/bin/env python3
"""Writes tests/data/tiny.CHR, a small valid stroked font, and the broken
variants of it in tests/data/bad/, each with one defect.

Run from anywhere: python3 tests/data/makebad.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = 0x80


def stroke(op, x, y):
    op1, op2 = {"move": (1, 0), "draw": (1, 1), "end": (0, 0), "unused": (0, 1)}[op]
    return bytes([op1 << 7 | (x & 0x7F), op2 << 7 | (y & 0x7F)])


# Codes 'A'..'C': a triangle, a bar, a dot.
GLYPHS = [
    (8, [("move", 0, 0), ("draw", 4, 7), ("draw", 8, 0), ("draw", 0, 0)]),
    (6, [("move", 1, 0), ("draw", 1, 7)]),
    (3, [("move", 1, 1), ("draw", 1, 1)]),
]


def font(first=ord("A"), glyphs=GLYPHS):
    n = len(glyphs)
    strokes = b""
    offsets = []
    for _, cmds in glyphs:
        offsets.append(len(strokes))
        strokes += b"".join(stroke(*c) for c in cmds) + stroke("end", 0, 0)
    data = struct.pack("<cHBBHBbbb5x", b"+", n, 0, first, 0x10 + 3 * n, 0, 7, 0, -2)
    data += struct.pack("<%dH" % n, *offsets) + bytes(w for w, _ in glyphs) + strokes
    text = b"PK\x08\x08Tiny test font\x1a"
    fields = struct.pack("<H4sHBBBB", HEADER, b"TINY", len(data), 1, 0, 1, 0)
    head = (text + fields).ljust(HEADER, b"\0")
    return bytearray(head + data)


def at(name):
    """File offset of a field of font()."""
    p = len(b"PK\x08\x08Tiny test font")
    strokes = HEADER + 0x10 + 3 * len(GLYPHS)
    return {
        "headersize": p + 1,
        "datasize": p + 7,
        "mark": HEADER,
        "count": HEADER + 1,
        "first": HEADER + 4,
        "strokeoffset": HEADER + 5,
        "offsets": HEADER + 0x10,
        "strokes": strokes,
        "lastend": len(font()) - 2,
    }[name]


def patched(field, value, extra=0):
    f = font()
    o = at(field) + extra
    f[o:o + len(value)] = value
    return f


def main():
    good = font()
    bad = {
        "empty": b"",
        "headeronly": good[:HEADER],
        "truncated": good[:-3],
        "nosignature": b"MZ" + good[2:],
        "noctrlz": b"PK" + b"x" * 300 + good[len(b"PK\x08\x08Tiny test font\x1a"):],
        "headerpastend": patched("headersize", struct.pack("<H", 0x4000)),
        "headeroverfields": patched("headersize", struct.pack("<H", 0x0A)),
        "datasizepastend": patched("datasize", struct.pack("<H", 0x1000)),
        "nofontmark": patched("mark", b"*"),
        "zeroglyphs": patched("count", struct.pack("<H", 0)),
        "toomanyglyphs": patched("count", struct.pack("<H", 300)),
        "codespast255": patched("first", bytes([254])),
        # Two bytes early the glyphs still read as valid: only the offset check
        # refuses it.
        "strokesovertables": patched("strokeoffset", struct.pack("<H", 0x10 + 3 * len(GLYPHS) - 2)),
        "strokespastend": patched("strokeoffset", struct.pack("<H", 0x400)),
        "glyphoffsetpastend": patched("offsets", struct.pack("<H", 0x200), 2),
        "unterminatedglyph": patched("lastend", stroke("move", 0, 0)),
        "unusedcommand": patched("strokes", stroke("unused", 0, 0)),
    }
    with open(os.path.join(HERE, "tiny.CHR"), "wb") as f:
        f.write(good)
    os.makedirs(os.path.join(HERE, "bad"), exist_ok=True)
    for name, data in bad.items():
        with open(os.path.join(HERE, "bad", name + ".CHR"), "wb") as f:
            f.write(bytes(data))


if __name__ == "__main__":
    main()
