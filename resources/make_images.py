#!/usr/bin/env python3
"""Writes the module's placeholder skin images and their resource script.

Every image is cut into regions: its frames, and inside a frame the parts of
a three-part or nine-part skin. Each region is one flat colour, distinct from
the other regions of the same image, so a test can tell from one pixel which
part of which frame landed where. Sizes follow what the drawing code and the
pages rely on; the rest are small defaults.

Run from anywhere: python3 resources/make_images.py
Writes resources/images/*, resources/images.rc, resources/resource.h and
resources/images.cmake (the file list the build depends on).
"""

import colorsys
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")

# --- image list ---------------------------------------------------------------
# (id, format, frames, layout, frame width, height, extra)
#   format: "png", "png-rgb" (no alpha channel), "bmp"
#   layout: None, ("h", x1, x2), ("v", y1, y2), ("9", x1, x2, y1, y2)
#   extra:  None, "ring" (per-pixel alpha), "translucent" (alpha 96 throughout)

IMAGES = []


def add(rid, fmt, frames, fw, h, layout=None, extra=None):
    IMAGES.append((rid, fmt, frames, layout, fw, h, extra))


# Bitmaps (24 bits per pixel). 211 is left out on purpose: its record stays empty.
for rid in (126, 173, 175, 1011):
    add(rid, "bmp", 1, 24, 24)
add(207, "bmp", 1, 8, 24)            # row background of rows under 30 px
add(1008, "bmp", 3, 8, 30)           # zebra rows: odd, even, selected
for rid in (1009, 158, 130):
    add(rid, "bmp", 3, 20, 20)
add(125, "bmp", 3, 9, 24, ("h", 4, 5))
add(226, "bmp", 1, 5, 24, ("h", 2, 3))
add(227, "bmp", 1, 5, 24, ("h", 2, 3))
add(205, "bmp", 1, 24, 24)           # not in the skin table
add(1007, "bmp", 1, 24, 24)          # not in the skin table

# Known sizes of one-frame PNGs.
SIZES = {
    166: (40, 16), 167: (40, 16), 169: (16, 16), 212: (40, 48),
    33051: (232, 29), 33053: (50, 21), 33054: (50, 21), 33055: (50, 21),
    33062: (86, 14), 33064: (16, 14), 33065: (16, 14), 33067: (23, 16),
    33091: (5, 1), 34000: (66, 74), 34010: (298, 298), 34011: (142, 18),
    34012: (22, 23), 34084: (138, 183), 34094: (4, 1), 34095: (32, 32),
    34096: (32, 32), 34097: (32, 32), 34127: (30, 14), 34212: (32, 32),
    34220: (64, 64), 34302: (300, 400), 34306: (4, 3), 34314: (18, 16),
    34315: (4, 3), 34321: (17, 20), 34388: (16, 16), 34398: (23, 23),
    34399: (23, 23), 34401: (6, 8), 34402: (6, 8), 34407: (41, 23),
    34411: (90, 17), 34412: (20, 20), 34413: (20, 20), 34414: (20, 20),
    34415: (16, 16), 34425: (598, 18), 34426: (50, 15), 34439: (50, 15),
    34444: (138, 44), 34463: (7, 4), 34464: (7, 4), 34486: (32, 32),
    34313: (19, 16), 34318: (35, 16),
}
for rid in (34085, 34086, 34392, 34393, 34404, 34405, 34406):
    SIZES[rid] = (16, 16)            # rings of the chart's dots

SINGLE_PNG = [
    140, 177, 167, 169, 166, 212, 33012, 33013, 33014, 33038, 33037, 33040,
    33046, 33108, 33047, 33049, 34003, 34004, 33050, 33051, 33053, 33054,
    33055, 33056, 33057, 33058, 34034, 33062, 33064, 33065, 33067, 33052,
    33072, 33071, 33086, 33091, 34000, 34010, 34011, 34012, 34019, 34020,
    34021, 34030, 34056, 34061, 34060, 34074, 34084, 34085, 34086, 34405,
    34406, 34087, 34090, 34093, 34094, 34095, 34096, 34097, 34103, 34104,
    34105, 34114, 34127, 34206, 34207, 34208, 34212, 34220, 34227, 34486,
    34235, 34236, 34242, 34245, 34259, 34296, 34302, 34306, 34313, 34318,
    34314, 34315, 34321, 34323, 34324, 34388, 34392, 34393, 34404, 34397,
    34398, 34399, 34401, 34402, 34407, 34411, 34412, 34413, 34414, 34415,
    34425, 34426, 34439, 34444, 34446, 34447, 34448, 34453, 34454, 34455,
    34463, 34464, 34467, 34483, 34485,
]
NO_ALPHA = {34010, 34302}            # opaque PNGs without an alpha channel
for rid in SINGLE_PNG:
    fw, h = SIZES.get(rid, (24, 24))
    extra = "ring" if rid == 34406 else None
    add(rid, "png-rgb" if rid in NO_ALPHA else "png", 1, fw, h, extra=extra)

# Multi-frame PNGs: (id, frames, frame width, height).
for rid, frames, fw, h in [
    (143, 2, 20, 20),
    (33048, 3, 80, 30), (33075, 3, 60, 26), (34069, 3, 60, 26), (34070, 3, 60, 26),
    (34219, 3, 80, 28),
    (2006, 4, 20, 20), (33066, 4, 52, 24), (34026, 4, 20, 20), (34218, 4, 80, 28),
    (34213, 4, 90, 30), (240, 4, 20, 20), (34254, 4, 20, 20), (34262, 4, 8, 8),
    (34286, 4, 20, 20), (34409, 4, 30, 18), (34410, 4, 30, 18),
    (147, 8, 16, 16), (34326, 8, 16, 16),
    (34022, 10, 24, 29), (34301, 10, 24, 29), (34400, 10, 21, 30),
    (138, 12, 24, 24), (34050, 12, 16, 16), (34263, 12, 16, 16),
    (33068, 12, 20, 21), (33073, 12, 20, 21), (33074, 12, 20, 21), (34017, 12, 32, 32),
    (133, 26, 16, 16),
]:
    add(rid, "png", frames, fw, h)

# Three-part PNGs: (id, frames, x1, x2, frame width, height).
for rid, frames, x1, x2, fw, h in [
    (124, 4, 4, 59, 70, 23), (34269, 4, 4, 59, 70, 23), (34268, 4, 2, 3, 5, 24),
    (33036, 3, 4, 5, 9, 24),
    (34035, 1, 2, 4, 6, 24), (33059, 1, 2, 4, 6, 24), (33060, 1, 2, 4, 6, 24),
    (33061, 1, 2, 4, 6, 24), (33081, 1, 100, 110, 120, 24), (34258, 1, 3, 4, 7, 24),
    (34257, 1, 7, 9, 16, 24), (34325, 1, 16, 18, 34, 24),
]:
    add(rid, "png", frames, fw, h, ("h", x1, x2))
for rid, frames, y1, y2, fw, h in [
    (33069, 1, 8, 34, 20, 42), (33070, 1, 8, 34, 20, 42),
    (34260, 4, 6, 9, 12, 15), (34261, 4, 6, 9, 12, 15),
]:
    add(rid, "png", frames, fw, h, ("v", y1, y2))

# Nine-part PNGs: (id, x1, x2, y1, y2, width, height), one frame each.
NINE = [
    (1001, 6, 7, 140, 161, 13, 171), (164, 6, 7, 165, 166, 13, 176),
    (170, 5, 6, 161, 162, 11, 172), (32836, 5, 6, 60, 61, 11, 71),
    (2004, 10, 18, 46, 56, 28, 66), (33039, 2, 4, 2, 4, 6, 6),
    (33063, 9, 12, 9, 12, 21, 21), (34023, 0, 1, 4, 425, 2, 429),
    (34024, 7, 33, 43, 120, 40, 130), (34091, 1, 2, 1, 2, 3, 3),
    (34092, 0, 1, 1, 2, 2, 5), (34244, 0, 1, 0, 1, 2, 2),
    (34322, 120, 125, 35, 40, 135, 50),
]
for rid in (34014, 34015, 34016, 34038, 34041, 34042, 34040, 34043):
    NINE.append((rid, 125, 130, 72, 112, 140, 122))
for rid, x1, x2, y1, y2, fw, h in NINE:
    add(rid, "png", 1, fw, h, ("9", x1, x2, y1, y2))
# 34000 is both a one-frame image (above) and a nine-part skin (cuts 5, 10, 5,
# 10); one resource serves both, so its regions follow the nine-part cuts.

# Not in the skin table: the alert's shadow and the row highlight.
add(34285, "png", 1, 32, 32, extra="translucent")
add(34504, "png", 1, 200, 40)

NINE_CUTS = {34000: (5, 10, 5, 10)}


# --- colours ------------------------------------------------------------------

def region_colour(index):
    """Well-separated saturated colours, never grey, white or black."""
    hue = (index * 0.6180339887) % 1.0
    value = 0.92 if index % 2 == 0 else 0.62
    sat = 0.85 if (index // 2) % 2 == 0 else 0.6
    r, g, b = colorsys.hsv_to_rgb(hue, sat, value)
    return (int(r * 255), int(g * 255), int(b * 255))


def cuts_of(layout, fw, h):
    """Column and row boundaries of the parts inside one frame."""
    cols, rows = [0, fw], [0, h]
    if layout:
        if layout[0] == "h":
            cols = [0, layout[1], layout[2], fw]
        elif layout[0] == "v":
            rows = [0, layout[1], layout[2], h]
        else:
            cols = [0, layout[1], layout[2], fw]
            rows = [0, layout[3], layout[4], h]
    return cols, rows


def render(rid, frames, layout, fw, h, extra):
    """Rows of (r, g, b, a) pixels."""
    if rid in NINE_CUTS:
        layout = ("9",) + NINE_CUTS[rid]
    cols, rows = cuts_of(layout, fw, h)
    ncol, nrow = len(cols) - 1, len(rows) - 1

    def region(x, y):
        frame = x // fw
        fx = x % fw
        c = next(i for i in range(ncol) if cols[i] <= fx < cols[i + 1])
        r = next(i for i in range(nrow) if rows[i] <= y < rows[i + 1])
        return (frame * nrow + r) * ncol + c

    count = frames * nrow * ncol
    assert len({region_colour(i) for i in range(count)}) == count, rid

    pixels = []
    for y in range(h):
        row = []
        for x in range(fw * frames):
            rgb = region_colour(region(x, y))
            alpha = 255
            if extra == "translucent":
                alpha = 96
            elif extra == "ring":
                d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5
                if d > 7.5:
                    alpha = 0
                elif d <= 5.5:
                    alpha = 128
            if alpha == 0:
                rgb = (0, 0, 0)
            row.append(rgb + (alpha,))
        pixels.append(row)
    return pixels


# --- writers ------------------------------------------------------------------

def png_bytes(pixels, with_alpha):
    h, w = len(pixels), len(pixels[0])

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a) if with_alpha else (r, g, b))
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6 if with_alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def bmp_bytes(pixels):
    h, w = len(pixels), len(pixels[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        data += line + b"\0" * (stride - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 14 + 40) + header + bytes(data)


def ico_bytes(sizes):
    """An icon group of 32-bit images: four coloured quadrants each."""
    images = []
    for size in sizes:
        xor = bytearray()
        for y in reversed(range(size)):
            for x in range(size):
                r, g, b = region_colour((y >= size // 2) * 2 + (x >= size // 2))
                xor += bytes((b, g, r, 255))
        mask = b"\0" * (((size + 31) // 32) * 4 * size)
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        images.append(header + bytes(xor) + mask)
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))

    seen = set()
    rc_lines, header_lines, files = [], [], []
    for rid, fmt, frames, layout, fw, h, extra in sorted(IMAGES, key=lambda i: i[0]):
        assert rid not in seen, rid
        seen.add(rid)
        pixels = render(rid, frames, layout, fw, h, extra)
        if fmt == "bmp":
            name, data = "bmp%d.bmp" % rid, bmp_bytes(pixels)
            macro, rtype = "IDB_BMP_%d" % rid, "BITMAP"
        else:
            name, data = "png%d.png" % rid, png_bytes(pixels, fmt == "png")
            macro, rtype = "IDB_PNG_%d" % rid, "PNG"
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        files.append(name)
        header_lines.append("#define %-16s %d" % (macro, rid))
        rc_lines.append('%s %s "resources/images/%s"' % (macro, rtype, name))

    with open(os.path.join(OUT, "app.ico"), "wb") as f:
        f.write(ico_bytes([16, 32]))
    files.append("app.ico")

    with open(os.path.join(HERE, "resource.h"), "w", newline="\n") as f:
        f.write("// Ids of the module's images. Written by resources/make_images.py.\n#pragma once\n\n")
        f.write("#define IDI_APP          101\n\n")
        f.write("\n".join(header_lines) + "\n")
    with open(os.path.join(HERE, "images.rc"), "w", newline="\n") as f:
        f.write("// The module's images: icon group 101, bitmaps, and PNGs under the type \"PNG\".\n")
        f.write("// Written by resources/make_images.py; paths are relative to the source root,\n")
        f.write("// which the build passes as an include folder.\n")
        f.write('#include "resources/resource.h"\n\n')
        f.write('IDI_APP ICON "resources/images/app.ico"\n\n')
        f.write("\n".join(rc_lines) + "\n")
    with open(os.path.join(HERE, "images.cmake"), "w", newline="\n") as f:
        f.write("# The files images.rc names. Written by resources/make_images.py.\n")
        f.write("set(VELOX_IMAGE_FILES\n")
        for name in files:
            f.write("  ${CMAKE_SOURCE_DIR}/resources/images/%s\n" % name)
        f.write(")\n")
    print("%d images written" % len(files))


if __name__ == "__main__":
    main()
