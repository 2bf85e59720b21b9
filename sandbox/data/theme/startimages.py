# Writes the one-click page's and the startup lists' pictures into a theme
# folder's "VeloxOpt\Image": quiet drawn icons in the pages' palette, each of
# the size its layout gives it.
import math
import os
import sys

from draw import (Canvas, arc, blocked, circle, exclamation, gear, line, polygon, power, rect, refresh,
                  ring, rounded, strip, tick, union, write)

BLUE = (0x1E, 0x6F, 0xD9)
GREEN = (0x2B, 0xA8, 0x4A)
ORANGE = (0xF5, 0xA6, 0x23)
RED = (0xD9, 0x3A, 0x2B)
GREY = (0xB0, 0xB8, 0xC4)
INK = (0x60, 0x68, 0x74)
WHITE = (0xFF, 0xFF, 0xFF)


def logo(rgb):
    # A speedometer on a rounded badge: the page's emblem.
    c = Canvas(100, 100).layer(rounded(4, 4, 96, 96, 22), rgb)
    c.layer(arc(50, 56, 30, 6, 240, 240), WHITE)
    c.layer(line([(50, 56), (68, 38)], 6), WHITE)
    return c.layer(circle(50, 56, 7), WHITE).png()


def category(rgb, kind):
    # A category of the scan: a disc with the category's sign.
    c = Canvas(80, 80).layer(circle(40, 40, 36), rgb)
    sign = power(40, 42, 18, 6) if kind == "startup" else gear(40, 40, 15, 6)
    return c.layer(sign, WHITE).png()


def badge(size, rgb, sign):
    return Canvas(size, size).layer(circle(size / 2, size / 2, size / 2 - 0.5), rgb).layer(sign(size), WHITE).png()


def ticked(size, rgb):
    return badge(size, rgb, lambda s: tick(s / 2, s / 2, s * 0.5, max(1.6, s / 8)))


def warned(size, rgb):
    return badge(size, rgb, lambda s: exclamation(s / 2, s * 0.2, s * 0.8, max(1.6, s / 8)))


def spinner(frames, size):
    # Dots round a circle, one lit a frame.
    out = []
    for f in range(frames):
        c = Canvas(size, size)
        for i in range(frames):
            a = 6.2831853 * i / frames
            x, y = size / 2 + (size / 2 - 5) * math.sin(a), size / 2 - (size / 2 - 5) * math.cos(a)
            lit = (i - f) % frames
            c.layer(circle(x, y, 2.6), BLUE, alpha=255 if lit == 0 else max(50, 200 - lit * 25))
        out.append(c)
    return strip(out).png()


def progress_ring(frames, size):
    # A ring filling up frame by frame.
    out = []
    for f in range(frames):
        c = Canvas(size, size).layer(ring(size / 2, size / 2, size / 2 - 2, 4), (0xDD, 0xE3, 0xEA))
        out.append(c.layer(arc(size / 2, size / 2, size / 2 - 2, 4, 0, 360 * (f + 1) / frames), (0x6F, 0xA8, 0xE8)))
    return strip(out).png()


def app(size, rgb, kind):
    # A program's icon: a small window, a shield or a plug-in piece.
    s = size
    c = Canvas(s, s)
    if kind == "window":
        c.layer(rounded(s * 0.1, s * 0.15, s * 0.9, s * 0.85, s * 0.1), rgb)
        c.layer(rect(s * 0.18, s * 0.34, s * 0.82, s * 0.77), WHITE, alpha=230)
    elif kind == "shield":
        c.layer(polygon([(s * 0.5, s * 0.06), (s * 0.88, s * 0.2), (s * 0.82, s * 0.62), (s * 0.5, s * 0.94),
                         (s * 0.18, s * 0.62), (s * 0.12, s * 0.2)]), rgb)
        c.layer(tick(s * 0.5, s * 0.48, s * 0.38, s / 10), WHITE)
    else:
        c.layer(union(rounded(s * 0.12, s * 0.3, s * 0.74, s * 0.88, s * 0.08), circle(s * 0.43, s * 0.26, s * 0.13),
                      circle(s * 0.78, s * 0.59, s * 0.13)), rgb)
    return c.png()


def card(w, h, fill, edge):
    return Canvas(w, h).layer(rounded(0, 0, w, h, 6), edge).layer(rounded(1, 1, w - 1, h - 1, 5), fill).png()


def disk(w, h, rgb):
    # A drive seen from above: its case, platter and head.
    c = Canvas(w, h).layer(rounded(8, 4, w - 8, h - 4, 8), rgb)
    c.layer(circle(w * 0.4, h / 2, h * 0.34), (0xE8, 0xEE, 0xF5)).layer(circle(w * 0.4, h / 2, h * 0.07), rgb)
    return c.layer(line([(w * 0.78, h * 0.2), (w * 0.55, h * 0.62)], 4), (0xE8, 0xEE, 0xF5)).png()


def button_face(w, h, rgb, sign):
    # The action button's picture: its sign at the left of the face, clear of
    # the caption the button centres; the rest lets the button's own colours
    # show through.
    return Canvas(w, h).layer(sign(h / 2.0 - 3, h / 2.0, 5.5), rgb).png()


def disable_sign(x, y, r):
    return blocked(x, y, r, 1.8)


def restore_sign(x, y, r):
    return refresh(x, y, r, 1.8)


def pill(w, h, rgb):
    c = Canvas(w, h).layer(rounded(0, 0, w, h, h / 2), rgb)
    return c.layer(union(line([(w / 2 - 3, h / 2), (w / 2 + 3, h / 2)], 2), line([(w / 2, h / 2 - 3), (w / 2, h / 2 + 3)], 2)),
                   WHITE).png()


def arrow(size, rgb, up):
    a, b = (size * 0.1, size * 0.8), (size * 0.9, size * 0.8)
    apex = (size / 2, size * 0.2)
    if not up:
        a, b, apex = (size * 0.1, size * 0.2), (size * 0.9, size * 0.2), (size / 2, size * 0.8)
    return Canvas(size, size).layer(polygon([a, b, apex]), rgb).png()


def vertical(w, h, top, bottom):
    c = Canvas(w, h)
    for y in range(h):
        t = y / max(1, h - 1)
        c.layer(rect(0, y, w, y + 1), tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return c.png()


def alert(size):
    c = Canvas(size, size).layer(polygon([(size / 2, 3), (size - 2, size - 4), (2, size - 4)]), (0xFF, 0x58, 0x00))
    return c.layer(exclamation(size / 2, size * 0.32, size * 0.82, size / 10), WHITE).png()


def ray(w, h):
    # The moving light of the progress bar: bright in the middle, fading out.
    c = Canvas(w, h)
    for x in range(w):
        t = 1 - abs(x - w / 2) / (w / 2)
        c.layer(rect(x, 0, x + 1, h), (0x5A, 0xA0, 0xF0), alpha=int(255 * t))
    return c.png()


IMAGES = {
    "logo_default.png": lambda: logo(BLUE),
    "logo_green.png": lambda: logo(GREEN),
    "logo_yellow.png": lambda: logo(ORANGE),
    "check_startup.png": lambda: category(GREEN, "startup"),
    "uncheck_startup.png": lambda: category(GREY, "startup"),
    "check_service.png": lambda: category(BLUE, "service"),
    "uncheck_service.png": lambda: category((0xC8, 0xCC, 0xD2), "service"),
    # Rows of the rich optimisation list (strips: frames side by side).
    "list_loading.png": lambda: spinner(12, 32),
    "list_item_select.png": lambda: card(145, 126, (0xEA, 0xF2, 0xFC), BLUE),
    "list_sel_mark.png": lambda: ticked(16, BLUE),
    "list_optimized.png": lambda: ticked(14, GREEN),
    "list_pending.png": lambda: warned(14, ORANGE),
    "list_soft16.png": lambda: app(16, (0x90, 0x98, 0xA8), "window"),
    "list_soft48.png": lambda: app(48, (0x90, 0x98, 0xA8), "window"),
    "list_circle.png": lambda: progress_ring(6, 32),
    "list_tip_bk.png": lambda: card(100, 24, (0xFF, 0xF3, 0xD6), (0xE8, 0xC3, 0x6A)),
    "disk_bk_check.png": lambda: card(206, 184, (0xEA, 0xF2, 0xFC), (0x9C, 0xC0, 0xEE)),
    "disk_bk_normal.png": lambda: card(206, 184, (0xF5, 0xF6, 0xF8), (0xDD, 0xE3, 0xEA)),
    "disk_safe.png": lambda: ticked(16, GREEN),
    "disk_problem.png": lambda: warned(16, (0xE0, 0x40, 0x30)),
    "disk_picture.png": lambda: disk(130, 76, (0x5A, 0x8F, 0xC8)),
    "disk_picture_problem.png": lambda: disk(130, 76, (0xC8, 0x8F, 0x5A)),
    # Action buttons' faces, of the buttons' sizes: history rows, list rows,
    # the risk alert's close button.
    "hist_btn_disable.png": lambda: button_face(140, 28, (0xD6, 0x45, 0x41), disable_sign),
    "hist_btn_restore.png": lambda: button_face(140, 28, GREEN, restore_sign),
    "btn_disable.png": lambda: button_face(90, 28, RED, disable_sign),
    "btn_restore.png": lambda: button_face(90, 28, GREEN, restore_sign),
    "oa_btn_cancel.png": lambda: button_face(110, 36, RED, disable_sign),
    "oa_btn_known.png": lambda: button_face(110, 36, GREEN, tick_sign),
    "hist_system_item.png": lambda: app(32, BLUE, "shield"),
    "hist_default_run.png": lambda: app(32, GREY, "window"),
    "system_item.png": lambda: app(32, (0x70, 0x78, 0x84), "shield"),
    "default_run.png": lambda: app(32, (0x8C, 0xB4, 0xE8), "window"),
    "explorer_plugin.png": lambda: app(32, (0xA8, 0x8C, 0xE8), "piece"),
    "newborn_today.png": lambda: pill(30, 14, (0xF5, 0x5A, 0x23)),
    "newborn_yesterday.png": lambda: pill(30, 14, ORANGE),
    "newborn_before.png": lambda: pill(30, 14, (0xE0, 0xB8, 0x20)),
    "header_up.png": lambda: arrow(8, (0x40, 0x40, 0x40), True),
    "header_down.png": lambda: arrow(8, (0x90, 0x90, 0x90), False),
    "list_header.png": lambda: vertical(4, 22, (0xF2, 0xF6, 0xFB), (0xE4, 0xEC, 0xF6)),
    "spliter_cap.png": lambda: vertical(1, 22, (0xE4, 0xEC, 0xF6), (0xC8, 0xCC, 0xD2)),
    "bkopt_enabled.png": lambda: ticked(16, GREEN),
    "bkopt_needopt.png": lambda: warned(16, ORANGE),
    "alert_alert.png": lambda: alert(48),
    "logo_check.png": lambda: ticked(48, (0x2A, 0xBF, 0x1D)),
    # The optimisation page's progress bar: track, moving ray, head.
    "progress_bk.png": lambda: Canvas(40, 10).layer(rounded(0, 1, 40, 9, 4), (0xDD, 0xE3, 0xEA)).png(),
    "progress_ray.png": lambda: ray(1200, 10),
    "progress_fg.png": lambda: Canvas(10, 10).layer(circle(5, 5, 4.5), BLUE).png(),
    # The header links' signs, 16 px as the start view lays them out: the
    # startup list's (blue, orange while its hint bounces) and the boot time's.
    "link_startup.png": lambda: badge(16, BLUE, lambda s: power(s / 2, s / 2 + 0.5, s * 0.3, 1.6)),
    "link_jump.png": lambda: badge(16, (0xFC, 0x67, 0x17), lambda s: power(s / 2, s / 2 + 0.5, s * 0.3, 1.6)),
    "link_boottime.png": lambda: clock(16, GREEN),
    # The start view's hint about unticked boxes.
    "start_hint.png": lambda: warned(32, (0xE8, 0xA8, 0x3A)),
}


def clock(size, rgb):
    # The boot time's sign: a clock face with its hands.
    h = size / 2
    c = Canvas(size, size).layer(circle(h, h, h - 0.5), rgb)
    return c.layer(line([(h, h * 0.45), (h, h), (h * 1.45, h)], 1.6), WHITE).png()


def tick_sign(x, y, r):
    return tick(x, y, r * 1.6, 1.8)


if __name__ == "__main__":
    write([os.path.join(f, "VeloxOpt", "Image") for f in sys.argv[1:]], IMAGES)
