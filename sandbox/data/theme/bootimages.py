# Writes the boot-time views' pictures into a theme folder's
# "VeloxOpt\Image\boottime": digit strips drawn as seven segments, one
# colour per digit and strip (so that a pixel names the digit drawn), and
# quiet drawn marks of the layouts' sizes for the rest.
import os
import struct
import sys
import zlib

from draw import Canvas, circle, line, polygon, rect, ring, rounded, text, write

KEY = (0x00, 0x82, 0xFF)  # the tip's colour key

# Segments a..g of each digit on a 7-segment face.
SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def digit_colour(strip, d):
    if strip == "green":
        return (0, 100 + 10 * d, 40 + d)
    if strip == "blue":
        return (20 + d, 60 + d, 150 + 10 * d)
    if strip == "red":
        return (150 + 10 * d, 30 + d, 20 + d)
    return (60 + 15 * d, 40 + d, 90)  # the tip's strip


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray(b"\x00")
        for x in range(width):
            row += bytes(pixel(x, y))
        rows.append(bytes(row))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")


def segment_on(d, x, y, w, h):
    t = max(2, w // 6)
    mid = h // 2
    on = SEGMENTS[d]
    if "a" in on and y < t and t <= x < w - t: return True
    if "g" in on and mid - t // 2 <= y < mid - t // 2 + t and t <= x < w - t: return True
    if "d" in on and y >= h - t and t <= x < w - t: return True
    if "f" in on and x < t and t <= y < mid: return True
    if "b" in on and x >= w - t and t <= y < mid: return True
    if "e" in on and x < t and mid <= y < h - t: return True
    if "c" in on and x >= w - t and mid <= y < h - t: return True
    return False


def strip(name, frames, w, h):
    def pixel(x, y):
        d, fx = x // w, x % w
        if d < 10 and 1 <= fx < w - 1 and segment_on(d, fx - 1, y, w - 2, h):
            return digit_colour(name, d) + (255,)
        return (0, 0, 0, 0)
    return png(frames * w, h, pixel)


def badge(w, h, rgb, r=None):
    return Canvas(w, h).layer(rounded(0, 0, w, h, h / 2 if r is None else r), rgb)


def face(size, rgb, mood):
    # A round face: eyes, and a mouth that smiles, stays flat or frowns.
    c = Canvas(size, size).layer(circle(size / 2, size / 2, size / 2 - 1), rgb)
    eye = size / 16
    c.layer(circle(size * 0.35, size * 0.4, eye), INK).layer(circle(size * 0.65, size * 0.4, eye), INK)
    lift = {"happy": 1, "normal": 0, "sad": -1}[mood] * size * 0.08
    mouth = [(size * 0.32, size * 0.64 - lift), (size * 0.5, size * 0.64 + lift), (size * 0.68, size * 0.64 - lift)]
    return c.layer(line(mouth, size / 20), INK).png()


def star(size, rgb):
    import math
    points = []
    for i in range(10):
        a = math.radians(i * 36)
        r = size / 2 - 0.5 if i % 2 == 0 else size / 5
        points.append((size / 2 + r * math.sin(a), size / 2 + 0.6 - r * math.cos(a)))
    return Canvas(size, size).layer(polygon(points), rgb).png()


def cup(size, rgb):
    c = Canvas(size, size).layer(rounded(size * 0.22, size * 0.08, size * 0.78, size * 0.56, size * 0.2), rgb)
    c.layer(ring(size * 0.2, size * 0.3, size * 0.16, 1.5), rgb).layer(ring(size * 0.8, size * 0.3, size * 0.16, 1.5), rgb)
    c.layer(rect(size * 0.44, size * 0.5, size * 0.56, size * 0.8), rgb)
    return c.layer(rounded(size * 0.26, size * 0.78, size * 0.74, size * 0.94, 1), rgb).png()


def clock(w, h, rgb):
    # The page's title mark: a stopwatch.
    r = h / 2 - 1.5
    c = Canvas(w, h).layer(ring(w / 2, h / 2 + 1, r, 2), rgb).layer(line([(w / 2, 1), (w / 2, 3)], 2), rgb)
    return c.layer(line([(w / 2, h / 2 + 1), (w / 2 + r * 0.5, h / 2 - r * 0.4)], 1.6), rgb).png()


def unit(w, h, word, rgb):
    # A unit caption: its letters from the small alphabet, at the foot.
    cell = 1.0 if h < 16 else 2.0
    width = (len(word) * 6 - 1) * cell
    return Canvas(w, h).layer(text(word, (w - width) / 2, h - 7 * cell - 1, cell), rgb).png()


def window(w, h, rgb, tiles):
    # A small picture of a desktop: the start screen's tiles or a taskbar.
    c = Canvas(w, h).layer(rounded(0, 0, w, h, 6), (0xE8, 0xEE, 0xF5)).layer(rounded(0, 0, w, 16, 6), rgb)
    if tiles:
        for i in range(4):
            for j in range(2):
                c.layer(rounded(16 + i * 34, 26 + j * 30, 44 + i * 34, 50 + j * 30, 3), rgb, alpha=150 + 25 * j)
    else:
        c.layer(rect(0, h - 14, w, h), rgb).layer(rounded(12, 26, 70, 66, 3), (0xFF, 0xFF, 0xFF))
    return c.png()


def switch(on):
    c = badge(44, 22, (0x2B, 0xA8, 0x4A) if on else (0xC8, 0xCC, 0xD2))
    return c.layer(circle(33 if on else 11, 11, 8.5), (0xFF, 0xFF, 0xFF)).png()


def bar(w, h, fill, edge):
    return badge(w, h, edge, 4).layer(rounded(1, 1, w - 1, h - 1, 3), fill).png()


def dots(w, h, rgb):
    # A caption picture that only tells its colour: a pill with three dots.
    c = badge(w, h, rgb)
    for i in (-1, 0, 1):
        c.layer(circle(w / 2 + i * h * 0.6, h / 2, h * 0.14), (0xFF, 0xFF, 0xFF))
    return c.png()


INK = (0x40, 0x48, 0x54)


def tip_background(rgb, keyed):
    # The panel from y 8 with a triangle pointing up at x 47; the key colour
    # around it on the layered form.
    def pixel(x, y):
        inside = 3 <= x < 253 and y >= 8
        triangle = 2 <= y < 8 and abs(x - 47) <= (y - 2)
        if inside or triangle:
            edge = x in (3, 252) or y == 8 and not (40 <= x <= 53)
            return ((190, 200, 215) if edge else rgb) + (255,)
        return KEY + (255,) if keyed else (0, 0, 0, 0)
    return png(256, 140, pixel)


IMAGES = {
    "num_green.png": lambda: strip("green", 12, 18, 28),
    "num_blue.png": lambda: strip("blue", 12, 18, 28),
    "num_red.png": lambda: strip("red", 12, 18, 28),
    "tip_number.png": lambda: strip("tip", 10, 12, 18),
    "boot_title.png": lambda: clock(36, 18, (70, 80, 95)),
    "minute.png": lambda: unit(14, 14, "m", (90, 90, 160)),
    "minute2.png": lambda: unit(20, 14, "min", (90, 140, 90)),
    "second.png": lambda: unit(10, 14, "s", (160, 90, 160)),
    "black_dot.png": lambda: Canvas(5, 5).layer(circle(2.5, 2.5, 2.5), (20, 20, 20)).png(),
    "star_light.png": lambda: star(16, (255, 190, 0)),
    "star_gray.png": lambda: star(16, (190, 190, 190)),
    "cup_light.png": lambda: cup(16, (255, 120, 0)),
    "cup_gray.png": lambda: cup(16, (180, 180, 180)),
    "star_bar_green.png": lambda: bar(210, 24, (43, 168, 74), (36, 150, 64)),
    "star_bar_blue.png": lambda: bar(210, 24, (30, 111, 217), (24, 96, 192)),
    "star_bar_red.png": lambda: bar(210, 24, (214, 64, 52), (190, 52, 42)),
    "tag_green.png": lambda: badge(60, 22, (43, 168, 74), 4).png(),
    "tag_blue.png": lambda: badge(60, 22, (30, 111, 217), 4).png(),
    "tag_red.png": lambda: badge(60, 22, (214, 40, 40), 4).png(),
    "face_happy.png": lambda: face(64, (150, 214, 150), "happy"),
    "face_blue.png": lambda: face(64, (150, 184, 236), "normal"),
    "face_sad.png": lambda: face(64, (236, 160, 150), "sad"),
    "text_good.png": lambda: dots(90, 20, (43, 168, 74)),
    "text_normal.png": lambda: dots(90, 20, (30, 111, 217)),
    "text_bad.png": lambda: dots(90, 20, (214, 40, 40)),
    "title_opt.png": lambda: badge(6, 18, (214, 90, 40), 2).png(),
    "title_allow.png": lambda: badge(6, 18, (240, 170, 40), 2).png(),
    "title_start.png": lambda: badge(6, 18, (30, 111, 217), 2).png(),
    "title_keep.png": lambda: badge(6, 18, (43, 168, 74), 2).png(),
    "title_opt_bk.png": lambda: Canvas(8, 8).layer(circle(4, 4, 4), (214, 90, 40)).png(),
    "title_allow_bk.png": lambda: Canvas(8, 8).layer(circle(4, 4, 4), (240, 170, 40)).png(),
    "title_start_bk.png": lambda: Canvas(8, 8).layer(circle(4, 4, 4), (30, 111, 217)).png(),
    "title_keep_bk.png": lambda: Canvas(8, 8).layer(circle(4, 4, 4), (43, 168, 74)).png(),
    "style_new.png": lambda: window(160, 90, (30, 111, 217), True),
    "style_old.png": lambda: window(160, 90, (90, 140, 90), False),
    "switch_off.png": lambda: switch(False),
    "switch_on.png": lambda: switch(True),
    "button_time.png": lambda: Canvas(1, 1).fill((242, 245, 249)).png(),
    "tip_percent.png": lambda: unit(14, 14, "%", (90, 60, 90)),
    "tip_user_oper.png": lambda: dots(60, 12, (120, 130, 140)),
    "tipbk_opt.png": lambda: tip_background((255, 246, 238), False),
    "tipbk_allow.png": lambda: tip_background((255, 250, 235), False),
    "tipbk_start.png": lambda: tip_background((238, 245, 255), False),
    "tipbk_keep.png": lambda: tip_background((238, 250, 240), False),
    "tipbk_opt_win7.png": lambda: tip_background((255, 246, 238), True),
    "tipbk_allow_win7.png": lambda: tip_background((255, 250, 235), True),
    "tipbk_start_win7.png": lambda: tip_background((238, 245, 255), True),
    "tipbk_keep_win7.png": lambda: tip_background((238, 250, 240), True),
}

if __name__ == "__main__":
    write([os.path.join(f, "VeloxOpt", "Image", "boottime") for f in sys.argv[1:]], IMAGES)
