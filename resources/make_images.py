#!/usr/bin/env python3
"""Writes the module's placeholder skin images and their resource script.

Every image is cut into regions: its frames, and inside a frame the parts of
a three-part or nine-part skin. Each region has its own colour, distinct from
the other regions of the same image, so a test can tell from one pixel which
part of which frame landed where; the colours of one image differ by a few
steps only, around the tone of its role (a quiet panel, a button, a bar), so
that a page reads as one theme. Icons and digit strips are drawn as simple
shapes in their region's colour; the history chart's marks (rings, thumbs,
arrow buttons, tips) in colours of their own. Sizes follow what the
drawing code and the pages rely on; the rest are small defaults.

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
    # The boot items' time labels: the cell writes the time from x 6 and the
    # name from x 47, so a label spans those 47 pixels.
    33056: (47, 24), 33057: (47, 24), 33058: (47, 24), 34034: (47, 24),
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

PANEL = (0xF2, 0xF5, 0xF9)      # quiet backgrounds
LINE = (0xD4, 0xDA, 0xE2)       # rules, axes, thin strips
ICON = (0x7A, 0x8C, 0xA6)       # icons without a role of their own
BLUE = (0x1E, 0x6F, 0xD9)
GREEN = (0x2B, 0xA8, 0x4A)
ORANGE = (0xE8, 0x8A, 0x1A)
RED = (0xD6, 0x45, 0x41)
GREY = (0xA8, 0xB2, 0xC0)

# Tones of the images whose role the pages show: white captions over the
# tags, labels and share button; light tints under the names of the boot
# items' bars; the buttons drawn with dark text.
TONES = {
    33053: GREEN, 33054: BLUE, 33055: ORANGE,                  # speed tags
    33056: ORANGE, 33057: BLUE, 34034: GREEN, 33058: GREY,     # time labels
    33059: (0xFB, 0xE3, 0xC8), 33060: (0xD6, 0xE6, 0xFA),      # their bars
    34035: (0xD5, 0xF0, 0xDC), 33061: (0xE4, 0xE8, 0xEE),
    33066: (0xF4, 0xF6, 0xF9), 34218: BLUE, 34219: (0xF4, 0xF6, 0xF9),
    33048: BLUE, 33081: BLUE, 34069: GREY, 34070: GREEN, 34074: BLUE,
    33062: (0x70, 0x80, 0x94),                                  # figure caption
    33051: BLUE,                                                # rating bar
    34425: (0xE2, 0xE7, 0xEE), 34415: GREY,                     # slider track, disabled thumb
    33052: (0xF5, 0xB8, 0x00), 33067: (0xF5, 0xB8, 0x00),      # rating marks
    33071: (0xC8, 0xCC, 0xD2), 33072: (0xC8, 0xCC, 0xD2),
    33046: GREEN, 33108: BLUE, 33047: ORANGE,                   # mascots
    33049: (0xEE, 0xF6, 0xEF), 34003: (0xEE, 0xF3, 0xFC), 34004: (0xFD, 0xF1, 0xE6),
    33064: (0x70, 0x80, 0x94), 33065: (0x70, 0x80, 0x94), 34127: (0x70, 0x80, 0x94),
    33068: GREEN, 33073: BLUE, 33074: ORANGE,                   # digit strips
    34022: BLUE, 34301: BLUE, 34400: (0x50, 0x5A, 0x66),
}
# The history chart's marks are drawn (chart_mark below); a walk through the
# chart finds them on the screen by the colours they keep: the rim of every
# dot and thumb and the arrow of a live page button in CHART_RIM, the dot
# tip's header and the date and week tips in CHART_TIP.
CHART_RIM = (0x1F, 0x4E, 0x8C)
CHART_TIP = (0x3A, 0x7F, 0xD8)
TONES[34444] = CHART_TIP

# Drawn shapes: digit strips (opaque: dark digits on a light tint), the
# chart's dots and thumbs as small rings,
# the rating marks as stars; single-frame icons default to a badge.
DIGITS = {33068, 33073, 33074, 34022, 34301, 34400}
RINGS = {34415}  # the disabled thumb
STARS = {33052, 33067, 33071, 33072}
FACES = {33046, 33108, 33047}
BUTTONS = {33048, 33066, 34218, 34219, 34069, 34070, 34074, 33053, 33054, 33055, 33056, 33057, 34034, 33058,
           33081}


def tone_of(rid, fw, h, layout, frames):
    if rid in TONES:
        return TONES[rid]
    if min(fw, h) <= 5:
        return LINE
    if layout is None and frames == 1 and max(fw, h) <= 48:
        return ICON
    return PANEL


def region_colour(index, tone=(0xEE, 0x99, 0x44)):
    """The colour of one region: the tone moved by a few steps, one step
    pattern per region, so no two regions of an image share a colour."""
    steps = (index % 6, (index // 6) % 6, (index // 36) % 6)
    return tuple(c - d if c >= 128 else c + d for c, d in zip(tone, steps))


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


SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def segment_on(d, x, y, w, h):
    """Whether (x, y) of a w x h frame lies on a lit segment of digit d (10
    and up: a colon, then a point)."""
    t = max(2, w // 7)
    if d >= 10:
        dot = lambda cy: abs(x - w / 2) < t and abs(y - cy) < t
        return dot(h * 0.3) or dot(h * 0.7) if d == 10 else dot(h - t - 1)
    left, right, top, bottom, mid = w * 0.18, w * 0.82, 1, h - 1, h // 2
    on = SEGMENTS[d % 10]
    horizontal = left <= x < right
    return (("a" in on and top <= y < top + t and horizontal) or
            ("g" in on and mid - t // 2 <= y < mid - t // 2 + t and horizontal) or
            ("d" in on and bottom - t <= y < bottom and horizontal) or
            ("f" in on and left <= x < left + t and top <= y < mid) or
            ("b" in on and right - t <= x < right and top <= y < mid) or
            ("e" in on and left <= x < left + t and mid <= y < bottom) or
            ("c" in on and right - t <= x < right and mid <= y < bottom))


def shape_alpha(rid, fx, y, fw, h, frame, layout, frames):
    """Coverage (0..255) and whether the pixel is the shape's white mark, for
    the images drawn as shapes; None for the rest."""
    cx, cy = (fw - 1) / 2, (h - 1) / 2
    d = ((fx - cx) ** 2 + (y - cy) ** 2) ** 0.5
    r = min(fw, h) / 2
    if rid in RINGS:
        # A dot of the chart or a thumb: a coloured ring round a white middle.
        if d > r - 0.5:
            return (0, False)
        return (255, d <= r - 3.5)
    if rid in STARS:
        import math
        a = math.atan2(fx - cx, cy - y)
        k = (math.cos(5 * a) + 1) / 2
        return (255, False) if d <= r * (0.45 + 0.5 * k) else (0, False)
    if rid in FACES:
        if d > r - 0.5:
            return (0, False)
        eye = abs(y - cy * 0.75) < r * 0.12 and abs(abs(fx - cx) - r * 0.35) < r * 0.12
        mouth = abs(d - r * 0.5) < r * 0.08 and y > cy + r * 0.2
        return (255, eye or mouth)
    if rid == 33048:
        # The share button: three linked nodes in white on the button.
        nodes = [(cx + 8, cy - 6), (cx - 8, cy), (cx + 8, cy + 6)]
        near = any((fx - x) ** 2 + (y - ny) ** 2 <= 9 for x, ny in nodes)
        link = any(abs((fx - a[0]) * (b[1] - a[1]) - (y - a[1]) * (b[0] - a[0])) <= 1.2 * ((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) ** 0.5
                   and min(a[0], b[0]) <= fx <= max(a[0], b[0]) for a, b in ((nodes[0], nodes[1]), (nodes[1], nodes[2])))
        return (255, near or link)
    if rid in BUTTONS or layout is not None or frames > 1:
        return None
    if tone_of(rid, fw, h, layout, frames) == ICON and min(fw, h) >= 10:
        # A badge: a rounded square with a white ring inside.
        rr = min(fw, h) * 0.25
        qx = max(abs(fx - cx) - (fw / 2 - rr), 0)
        qy = max(abs(y - cy) - (h / 2 - rr), 0)
        if (qx * qx + qy * qy) ** 0.5 > rr - 0.5:
            return (0, False)
        ring = abs(d - r * 0.45) < max(1.0, r * 0.12)
        return (255, ring)
    return None


# The dots' rings by kind: blue, orange for new items or a leak fix, green for
# a power-speed or reinstall boot, half of each for both (left, right).
CHART_DOTS = {
    34085: (BLUE, BLUE), 34086: (BLUE, BLUE), 34388: (BLUE, BLUE), 34392: (GREEN, GREEN),
    34393: (ORANGE, ORANGE), 34405: (ORANGE, ORANGE), 34404: (ORANGE, GREEN), 34406: (ORANGE, GREEN),
}
CHART_HOVER_DOTS = {34086, 34405, 34406}
CHART_THUMBS = {34412: (0xFF, 0xFF, 0xFF), 34413: (0xDC, 0xE9, 0xF8), 34414: BLUE}
CHART_PAGE_BUTTONS = {34409: -1, 34410: 1}   # the way the arrow points
CHART_FILLS = {0: (0xF4, 0xF7, 0xFB), 1: (0xE3, 0xEE, 0xFA), 2: (0xCF, 0xE1, 0xF6), 3: (0xF4, 0xF7, 0xFB)}


# The units drawn beside digits: minutes one prime, seconds two. (id: primes,
# ink); the boot-time figure's caption is a clock sign, the beat figure's a
# person beside its percent sign.
UNIT_SIGNS = {
    34398: (1, (0x50, 0x5A, 0x66)), 34399: (2, (0x50, 0x5A, 0x66)),   # the chart tip's
    33064: (1, (0x70, 0x80, 0x94)), 34127: (1, (0x70, 0x80, 0x94)),   # the boot-time figure's
    33065: (2, (0x70, 0x80, 0x94)),
}


def unit_sign(rid, fx, y, fw, h):
    """The pixel (r, g, b, a) of a unit sign or a figure's caption, None for
    the other images."""
    if rid == 33062:
        cx, cy, r = 7, (h - 1) / 2, min(7, h / 2)
        d = ((fx - cx) ** 2 + (y - cy) ** 2) ** 0.5
        ink = (0x70, 0x80, 0x94, 255)
        if d <= r - 0.4 and (d > r - 2 or (abs(fx - cx) < 0.8 and cy - 4 <= y <= cy) or
                             (abs(y - cy) < 0.8 and cx <= fx <= cx + 3)):
            return ink
        return (0, 0, 0, 0)
    if rid == 34021:
        # The beat figure's percent sign, in its digits' blue.
        cx, cy = (fw - 1) / 2, (h - 1) / 2
        on = (abs(((fx - cx + 5) ** 2 + (y - cy + 5) ** 2) ** 0.5 - 2.5) < 1.1 or
              abs(((fx - cx - 5) ** 2 + (y - cy - 5) ** 2) ** 0.5 - 2.5) < 1.1 or
              (abs((fx - cx) + (y - cy)) < 1.3 and abs(fx - cx) < 8))
        return (BLUE + (255,)) if on else (0, 0, 0, 0)
    if rid == 34020:
        # The beat figure's caption (its users): a person's head and shoulders.
        cx = (fw - 1) / 2
        head = (fx - cx) ** 2 + (y - h * 0.32) ** 2 <= (h * 0.18) ** 2
        body = y >= h * 0.58 and (fx - cx) ** 2 + (y - h * 0.95) ** 2 <= (h * 0.36) ** 2
        return ((0x70, 0x80, 0x94, 255)) if head or body else (0, 0, 0, 0)
    if rid not in UNIT_SIGNS:
        return None
    primes, ink = UNIT_SIGNS[rid]
    top, bottom = max(1, h // 6), max(1, h // 6) + h * 9 // 14
    for i in range(primes):
        x0 = max(1, (fw - 7 * primes) // 2) + 7 * i
        # A stroke slanting from (x0 + 4, top) down to (x0, bottom).
        if top <= y <= bottom and abs(fx - (x0 + 4 - (y - top) * 4 / max(1, bottom - top))) <= 1.6:
            return ink + (255,)
    return (0, 0, 0, 0)


def chart_mark(rid, fx, y, fw, h, frame):
    """The pixel (r, g, b, a) of one of the history chart's drawn marks, None
    for the other images. Edges are hard so that each mark's colours stay
    exact on the screen."""
    cx, cy = (fw - 1) / 2, (h - 1) / 2
    d = ((fx - cx) ** 2 + (y - cy) ** 2) ** 0.5
    r = min(fw, h) / 2 - 0.4
    clear = (0, 0, 0, 0)
    if rid in CHART_DOTS or rid in CHART_THUMBS:
        # A rim round a ring round a light middle.
        if d > r:
            return clear
        if d > r - 1:
            return CHART_RIM + (255,)
        left, right = CHART_DOTS.get(rid, (BLUE, BLUE))
        if d > r - 3:
            return (left if fx < cx else right) + (255,)
        if rid in CHART_THUMBS:
            return CHART_THUMBS[rid] + (255,)
        if rid == 34388:
            # Delete mode: a red cross on white.
            on = abs(abs(fx - cx) - abs(y - cy)) < 1.0 and d < r - 4
            return (RED if on else (0xFF, 0xFF, 0xFF)) + (255,)
        if rid in CHART_HOVER_DOTS:
            # Under the pointer the middle fills with the ring's tint.
            tint = lambda c: tuple(v + (255 - v) * 3 // 4 for v in c)
            return tint(left if fx < cx else right) + (255,)
        return (0xFF, 0xFF, 0xFF, 255)
    if rid in CHART_PAGE_BUTTONS:
        # A rounded button with a chevron; the disabled one greys it.
        corner = 3
        qx = max(abs(fx - cx) - (fw / 2 - corner), 0)
        qy = max(abs(y - cy) - (h / 2 - corner), 0)
        if (qx * qx + qy * qy) ** 0.5 > corner - 0.4:
            return clear
        if qx * qx + qy * qy > (corner - 1.4) ** 2 or fx in (0, fw - 1) or y in (0, h - 1):
            return LINE + (255,)
        tip = cx + CHART_PAGE_BUTTONS[rid] * 2.5
        along = (tip - fx) * CHART_PAGE_BUTTONS[rid]
        if 0 <= along <= 5 and abs(abs(y - cy) - along) < 1.3:
            return (GREY if frame == 3 else CHART_RIM) + (255,)
        return CHART_FILLS[frame] + (255,)
    if rid in (34401, 34402):
        # The tip's rise and fall markers: an arrow up in orange, down in green.
        up = rid == 34401
        head = y if up else h - 1 - y
        if head < 4:
            on = abs(fx - cx) <= head + 0.5
        else:
            on = abs(fx - cx) <= 1
        return ((ORANGE if up else GREEN) + (255,)) if on else clear
    if rid in (34084, 34411, 34426, 34439):
        # Tips: the dot tip a white card with a rule round it, the date and
        # week tips bands of the tip colour under their white text; corners
        # cut by a pixel.
        corner = (fx in (0, fw - 1)) and (y in (0, h - 1))
        if corner:
            return clear
        if rid != 34084:
            return CHART_TIP + (255,)
        edge = fx in (0, fw - 1) or y in (0, h - 1)
        return (LINE if edge else (0xFF, 0xFF, 0xFF)) + (255,)
    return None


def render(rid, frames, layout, fw, h, extra):
    """Rows of (r, g, b, a) pixels."""
    if rid in NINE_CUTS:
        layout = ("9",) + NINE_CUTS[rid]
    tone = tone_of(rid, fw, h, layout, frames)
    cols, rows = cuts_of(layout, fw, h)
    ncol, nrow = len(cols) - 1, len(rows) - 1

    def region(x, y):
        frame = x // fw
        fx = x % fw
        c = next(i for i in range(ncol) if cols[i] <= fx < cols[i + 1])
        r = next(i for i in range(nrow) if rows[i] <= y < rows[i + 1])
        return (frame * nrow + r) * ncol + c

    count = frames * nrow * ncol
    assert len({region_colour(i, tone) for i in range(count)}) == count, rid

    pixels = []
    for y in range(h):
        row = []
        for x in range(fw * frames):
            mark = unit_sign(rid, x % fw, y, fw, h)
            if mark is None:
                mark = chart_mark(rid, x % fw, y, fw, h, x // fw)
            if mark is not None:
                if extra == "ring" and mark[3] and ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5 <= 5.5:
                    mark = mark[:3] + (128,)
                row.append(mark if mark[3] else (0, 0, 0, 0))
                continue
            rgb = region_colour(region(x, y), tone)
            alpha = 255
            if rid in DIGITS and not segment_on(x // fw, x % fw, y, fw, h):
                # Strips stay opaque: the digit's paper, a light tint per frame.
                rgb = region_colour(region(x, y), tuple(c + (255 - c) * 7 // 8 for c in tone))
            shape = shape_alpha(rid, x % fw, y, fw, h, x // fw, layout, frames)
            if shape is not None:
                alpha, mark = shape
                if mark:
                    rgb = (0xFF, 0xFF, 0xFF)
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
