# Writes the boot-time views' placeholder pictures into a theme folder's
# "VeloxOpt\Image\boottime": digit strips drawn as seven segments, one
# colour per digit and strip (so that a pixel names the digit drawn), and
# solid or simple shapes for the rest.
import os
import struct
import sys
import zlib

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


def solid(w, h, rgb):
    return png(w, h, lambda x, y: rgb + (255,))


def disc(w, h, rgb, eyes=(40, 40, 40)):
    cx, cy, r = (w - 1) / 2, (h - 1) / 2, min(w, h) / 2
    def pixel(x, y):
        if (x - cx) ** 2 + (y - cy) ** 2 > r * r: return (0, 0, 0, 0)
        if abs(y - cy * 0.7) < 3 and (abs(x - cx * 0.6) < 3 or abs(x - cx * 1.4) < 3): return eyes + (255,)
        return rgb + (255,)
    return png(w, h, pixel)


def diamond(w, h, rgb):
    cx, cy = (w - 1) / 2, (h - 1) / 2
    return png(w, h, lambda x, y: rgb + (255,) if abs(x - cx) / cx + abs(y - cy) / cy <= 1.0 else (0, 0, 0, 0))


def cup(w, h, rgb):
    def pixel(x, y):
        if y < h * 0.6 and w * 0.15 <= x < w * 0.85: return rgb + (255,)
        if y >= h * 0.6 and (w * 0.4 <= x < w * 0.6 or y >= h - 3 and w * 0.25 <= x < w * 0.75): return rgb + (255,)
        return (0, 0, 0, 0)
    return png(w, h, pixel)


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
    "boot_title.png": lambda: solid(36, 18, (70, 80, 95)),
    "minute.png": lambda: solid(14, 14, (90, 90, 160)),
    "minute2.png": lambda: solid(20, 14, (90, 140, 90)),
    "second.png": lambda: solid(10, 14, (160, 90, 160)),
    "black_dot.png": lambda: solid(5, 5, (20, 20, 20)),
    "star_light.png": lambda: diamond(16, 16, (255, 190, 0)),
    "star_gray.png": lambda: diamond(16, 16, (190, 190, 190)),
    "cup_light.png": lambda: cup(16, 16, (255, 120, 0)),
    "cup_gray.png": lambda: cup(16, 16, (180, 180, 180)),
    "star_bar_green.png": lambda: solid(210, 24, (220, 245, 225)),
    "star_bar_blue.png": lambda: solid(210, 24, (220, 232, 250)),
    "star_bar_red.png": lambda: solid(210, 24, (250, 225, 222)),
    "tag_green.png": lambda: solid(60, 22, (43, 168, 74)),
    "tag_blue.png": lambda: solid(60, 22, (30, 111, 217)),
    "tag_red.png": lambda: solid(60, 22, (214, 40, 40)),
    "face_happy.png": lambda: disc(64, 64, (120, 200, 120)),
    "face_blue.png": lambda: disc(64, 64, (120, 160, 230)),
    "face_sad.png": lambda: disc(64, 64, (230, 130, 120)),
    "text_good.png": lambda: solid(90, 20, (43, 168, 74)),
    "text_normal.png": lambda: solid(90, 20, (30, 111, 217)),
    "text_bad.png": lambda: solid(90, 20, (214, 40, 40)),
    "title_opt.png": lambda: solid(6, 18, (214, 90, 40)),
    "title_allow.png": lambda: solid(6, 18, (240, 170, 40)),
    "title_start.png": lambda: solid(6, 18, (30, 111, 217)),
    "title_keep.png": lambda: solid(6, 18, (43, 168, 74)),
    "title_opt_bk.png": lambda: solid(8, 8, (214, 90, 40)),
    "title_allow_bk.png": lambda: solid(8, 8, (240, 170, 40)),
    "title_start_bk.png": lambda: solid(8, 8, (30, 111, 217)),
    "title_keep_bk.png": lambda: solid(8, 8, (43, 168, 74)),
    "style_new.png": lambda: solid(160, 90, (30, 111, 217)),
    "style_old.png": lambda: solid(160, 90, (90, 140, 90)),
    "switch_off.png": lambda: solid(44, 22, (190, 190, 190)),
    "switch_on.png": lambda: solid(44, 22, (43, 168, 74)),
    "button_time.png": lambda: solid(1, 1, (242, 245, 249)),
    "tip_percent.png": lambda: solid(14, 14, (90, 60, 90)),
    "tip_user_oper.png": lambda: solid(60, 12, (120, 130, 140)),
    "tipbk_opt.png": lambda: tip_background((255, 246, 238), False),
    "tipbk_allow.png": lambda: tip_background((255, 250, 235), False),
    "tipbk_start.png": lambda: tip_background((238, 245, 255), False),
    "tipbk_keep.png": lambda: tip_background((238, 250, 240), False),
    "tipbk_opt_win7.png": lambda: tip_background((255, 246, 238), True),
    "tipbk_allow_win7.png": lambda: tip_background((255, 250, 235), True),
    "tipbk_start_win7.png": lambda: tip_background((238, 245, 255), True),
    "tipbk_keep_win7.png": lambda: tip_background((238, 250, 240), True),
}

folder = os.path.join(sys.argv[1], "VeloxOpt", "Image", "boottime")
os.makedirs(folder, exist_ok=True)
for name, make in IMAGES.items():
    data = make()
    path = os.path.join(folder, name)
    if not os.path.exists(path) or open(path, "rb").read() != data:
        with open(path, "wb") as f:
            f.write(data)
