# Small drawing kit for the sandbox theme's pictures: shapes given as
# "inside" tests, laid onto an RGBA canvas with 4 x 4 samples a pixel so that
# edges are smooth, and written as PNG.
import math
import os
import struct
import zlib

SAMPLES = [(i + 0.5) / 4 for i in range(4)]


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def layer(self, inside, rgb, alpha=255, box=None):
        """Lays colour `rgb` over the pixels covered by `inside(x, y)`."""
        x0, y0, x1, y1 = box or getattr(inside, "box", None) or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            row = self.px[y]
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                hits = sum(1 for sy in SAMPLES for sx in SAMPLES if inside(x + sx, y + sy))
                if not hits:
                    continue
                a = alpha * hits / 16.0 / 255.0
                r, g, b, da = row[x]
                da /= 255.0
                out = a + da * (1 - a)
                if out <= 0:
                    continue
                mix = [(c * a + d * da * (1 - a)) / out for c, d in zip(rgb, (r, g, b))]
                row[x] = tuple(int(round(v)) for v in mix) + (int(round(out * 255)),)
        return self

    def fill(self, rgb):
        return self.layer(lambda x, y: True, rgb)

    def png(self):
        raw = bytearray()
        for row in self.px:
            raw.append(0)
            for p in row:
                raw += bytes(p)
        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def strip(frames):
    """One canvas of the frames (canvases of one size) side by side."""
    w, h = frames[0].w, frames[0].h
    out = Canvas(w * len(frames), h)
    for i, f in enumerate(frames):
        for y in range(h):
            out.px[y][i * w:(i + 1) * w] = f.px[y]
    return out


# --- shapes -------------------------------------------------------------------
# Each shape carries the box it lies in, so that laying it tests only there.

def boxed(inside, box):
    inside.box = box
    return inside


def rect(x0, y0, x1, y1):
    return boxed(lambda x, y: x0 <= x < x1 and y0 <= y < y1, (x0, y0, x1, y1))


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return boxed(inside, (x0, y0, x1, y1))


def frame(x0, y0, x1, y1, r, width=1.0):
    outer, inner = rounded(x0, y0, x1, y1, r), rounded(x0 + width, y0 + width, x1 - width, y1 - width, max(0, r - width))
    return boxed(lambda x, y: outer(x, y) and not inner(x, y), outer.box)


def circle(cx, cy, r):
    return boxed(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, (cx - r, cy - r, cx + r, cy + r))


def ring(cx, cy, r, width):
    return boxed(lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, (cx - r, cy - r, cx + r, cy + r))


def arc(cx, cy, r, width, start, sweep):
    """Part of a ring from `start` degrees (0 at the top, clockwise) over `sweep`."""
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r - width) ** 2 <= d2 <= r * r:
            return False
        a = (math.degrees(math.atan2(x - cx, cy - y)) - start) % 360
        return a <= sweep
    return boxed(inside, (cx - r, cy - r, cx + r, cy + r))


def line(points, width):
    """A polyline of round-capped segments."""
    segs = list(zip(points, points[1:]))
    hw = width / 2.0

    def inside(x, y):
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= hw * hw:
                return True
        return False
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return boxed(inside, (min(xs) - hw, min(ys) - hw, max(xs) + hw, max(ys) + hw))


def polygon(points):
    def inside(x, y):
        n, hit = len(points), False
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return boxed(inside, (min(xs), min(ys), max(xs), max(ys)))


def minus(a, b):
    return boxed(lambda x, y: a(x, y) and not b(x, y), getattr(a, "box", None))


def union(*shapes):
    boxes = [getattr(s, "box", None) for s in shapes]
    box = None if None in boxes else (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes),
                                      max(b[3] for b in boxes))
    return boxed(lambda x, y: any(s(x, y) for s in shapes), box)


# --- marks used by several pictures -------------------------------------------

def tick(cx, cy, size, width):
    s = size / 2.0
    return line([(cx - s, cy), (cx - s * 0.3, cy + s * 0.65), (cx + s, cy - s * 0.6)], width)


def cross(cx, cy, size, width):
    s = size / 2.0
    return union(line([(cx - s, cy - s), (cx + s, cy + s)], width), line([(cx - s, cy + s), (cx + s, cy - s)], width))


def exclamation(cx, top, bottom, width):
    return union(line([(cx, top), (cx, bottom - width * 1.8)], width), circle(cx, bottom - width / 2.0, width / 2.0 + 0.2))


def power(cx, cy, r, width):
    """A power symbol: a ring open at the top with a bar through the gap."""
    return union(arc(cx, cy, r, width, 35, 290), line([(cx, cy - r - width * 0.3), (cx, cy - r * 0.2)], width))


def gear(cx, cy, r, width):
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        teeth.append(line([(cx + math.sin(a) * (r - width), cy - math.cos(a) * (r - width)),
                           (cx + math.sin(a) * (r + width * 0.6), cy - math.cos(a) * (r + width * 0.6))], width * 1.1))
    return union(ring(cx, cy, r, width), *teeth)


def refresh(cx, cy, r, width):
    """A circular arrow: most of a ring with a head at its end."""
    head_a = math.radians(300)
    hx, hy = cx + math.sin(head_a) * (r - width / 2), cy - math.cos(head_a) * (r - width / 2)
    w = width * 1.6
    head = polygon([(hx - w, hy - w * 0.2), (hx + w * 0.9, hy - w * 0.6), (hx + w * 0.1, hy + w * 1.1)])
    return union(arc(cx, cy, r, width, 0, 290), head)


def blocked(cx, cy, r, width):
    """A circle struck through: "no"."""
    d = (r - width / 2) * 0.7
    return union(ring(cx, cy, r, width), line([(cx - d, cy - d), (cx + d, cy + d)], width))


# A 5 x 7 pixel alphabet for the few letters the unit pictures spell.
GLYPHS = {
    "m": ["     ", "     ", "** * ", "* * *", "* * *", "* * *", "* * *"],
    "i": ["  *  ", "     ", " **  ", "  *  ", "  *  ", "  *  ", " *** "],
    "n": ["     ", "     ", "* ** ", "**  *", "*   *", "*   *", "*   *"],
    "s": ["     ", "     ", " ****", "*    ", " *** ", "    *", "**** "],
    "%": ["**   ", "**  *", "   * ", "  *  ", " *   ", "*  **", "   **"],
}


def text(word, x0, y0, cell):
    """The letters of `word` from (x0, y0), each pixel of the alphabet `cell` wide."""
    def inside(x, y):
        col, row = int((x - x0) // cell), int((y - y0) // cell)
        letter, cx = divmod(col, 6)
        if x < x0 or y < y0 or row >= 7 or letter >= len(word) or cx >= 5:
            return False
        return GLYPHS[word[letter]][row][cx] == "*"
    return inside


def write(folders, images):
    """Writes each picture into each folder where the file's bytes differ."""
    made = {name: make() for name, make in images.items()}
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
        for name, data in made.items():
            path = os.path.join(folder, name)
            if not os.path.exists(path) or open(path, "rb").read() != data:
                with open(path, "wb") as f:
                    f.write(data)
