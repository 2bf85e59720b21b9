# Writes the start view's placeholder pictures (solid PNGs) into a theme
# folder's "VeloxOpt\Image".
import os
import struct
import sys
import zlib

IMAGES = {
    "logo_default.png": (100, 100, (0x1E, 0x6F, 0xD9)),
    "logo_green.png": (100, 100, (0x2B, 0xA8, 0x4A)),
    "logo_yellow.png": (100, 100, (0xF5, 0xA6, 0x23)),
    "check_startup.png": (80, 80, (0x2B, 0xA8, 0x4A)),
    "uncheck_startup.png": (80, 80, (0xB0, 0xB8, 0xC4)),
    "check_service.png": (80, 80, (0x1E, 0x6F, 0xD9)),
    "uncheck_service.png": (80, 80, (0xC8, 0xCC, 0xD2)),
    # Rows of the rich optimisation list (strips: frames side by side).
    "list_loading.png": (12 * 32, 32, (0x1E, 0x6F, 0xD9)),
    "list_item_select.png": (145, 126, (0xD8, 0xE6, 0xF8)),
    "list_sel_mark.png": (16, 16, (0x1E, 0x6F, 0xD9)),
    "list_optimized.png": (14, 14, (0x2B, 0xA8, 0x4A)),
    "list_pending.png": (14, 14, (0xF5, 0xA6, 0x23)),
    "list_soft16.png": (16, 16, (0x90, 0x98, 0xA8)),
    "list_soft48.png": (48, 48, (0x90, 0x98, 0xA8)),
    "list_circle.png": (6 * 32, 32, (0x6F, 0xA8, 0xE8)),
    "list_tip_bk.png": (100, 24, (0xFF, 0xF3, 0xD6)),
    "disk_bk_check.png": (206, 184, (0xEA, 0xF2, 0xFC)),
    "disk_bk_normal.png": (206, 184, (0xF2, 0xF2, 0xF2)),
    "disk_safe.png": (16, 16, (0x2B, 0xA8, 0x4A)),
    "disk_problem.png": (16, 16, (0xE0, 0x40, 0x30)),
    "disk_picture.png": (130, 76, (0x5A, 0x8F, 0xC8)),
    "disk_picture_problem.png": (130, 76, (0xC8, 0x8F, 0x5A)),
    "hist_btn_disable.png": (16, 16, (0xD6, 0x45, 0x41)),
    "hist_btn_restore.png": (16, 16, (0x2B, 0xA8, 0x4A)),
    "hist_system_item.png": (32, 32, (0x1E, 0x6F, 0xD9)),
    "hist_default_run.png": (32, 32, (0xB0, 0xB8, 0xC4)),
    "btn_disable.png": (16, 16, (0xD9, 0x3A, 0x2B)),
    "btn_restore.png": (16, 16, (0x2B, 0xA8, 0x4A)),
    "system_item.png": (32, 32, (0x70, 0x78, 0x84)),
    "default_run.png": (32, 32, (0x8C, 0xB4, 0xE8)),
    "explorer_plugin.png": (32, 32, (0xA8, 0x8C, 0xE8)),
    "newborn_today.png": (30, 14, (0xF5, 0x5A, 0x23)),
    "newborn_yesterday.png": (30, 14, (0xF5, 0xA6, 0x23)),
    "newborn_before.png": (30, 14, (0xF5, 0xD2, 0x23)),
    "header_up.png": (8, 8, (0x40, 0x40, 0x40)),
    "header_down.png": (8, 8, (0x90, 0x90, 0x90)),
    "list_header.png": (4, 22, (0xE4, 0xEC, 0xF6)),
    "spliter_cap.png": (1, 22, (0xC8, 0xCC, 0xD2)),
    "bkopt_enabled.png": (16, 16, (0x2B, 0xA8, 0x4A)),
    "bkopt_needopt.png": (16, 16, (0xF5, 0xA6, 0x23)),
    "alert_alert.png": (48, 48, (0xFF, 0x58, 0x00)),
    "logo_check.png": (48, 48, (0x2A, 0xBF, 0x1D)),
    # The optimisation page's progress bar: track, moving ray, head.
    "progress_bk.png": (40, 10, (0xDD, 0xE3, 0xEA)),
    "progress_ray.png": (1200, 10, (0x5A, 0xA0, 0xF0)),
    "progress_fg.png": (10, 10, (0x1E, 0x6F, 0xD9)),
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


folder = os.path.join(sys.argv[1], "VeloxOpt", "Image")
os.makedirs(folder, exist_ok=True)
for name, (w, h, rgb) in IMAGES.items():
    data = png(w, h, rgb)
    path = os.path.join(folder, name)
    if not os.path.exists(path) or open(path, "rb").read() != data:
        with open(path, "wb") as f:
            f.write(data)
