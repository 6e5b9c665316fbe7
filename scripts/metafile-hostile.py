#!/usr/bin/env python3
"""Writes small EMF files that ask the metafile player for much work (page-size fills over and
over, tall thin rectangles, flood fills of a maze, poly-text, pattern, monochrome and ROP fills,
halftone stretches, clips of many strips and clip paths less many rectangles, a text of thousands
of combining marks, figures whose rows cross thousands of edges, texts each in a font made for it
with characters no installed face has or letters of twelve shaped scripts, small bitmaps stretched over the page, clips of one-row
rectangles set again and again, a megabyte of comments before page fills), and, with a loader,
loads each at
its own size through the image library's load path against the empty picture of the same size,
printing the ratios of wall time and peak memory.

    metafile-hostile.py write DIR
    metafile-hostile.py measure DIR LOADER      (LOADER: build/bench/metafile_corpus_load)

Each file loads within 5x the empty load's time and 1.5x its peak memory, or is refused; those
marked "3x" within 3x. Every file is made here, byte by byte; nothing is read from elsewhere.
"""
import os
import re
import struct
import subprocess
import sys

SIDE = 8000


# ---------------------------------------------------------------------------------------------
# EMF records

def rec(kind, body=b""):
    body += b"\0" * (-len(body) % 4)
    return struct.pack("<II", kind, 8 + len(body)) + body


def rect(l, t, r, b):
    return struct.pack("<iiii", l, t, r, b)


STOCK = {"white_brush": 0x80000000, "gray_brush": 0x80000002, "dkgray_brush": 0x80000003,
         "black_brush": 0x80000004, "null_brush": 0x80000005, "black_pen": 0x80000007,
         "null_pen": 0x80000008}


def rgb(r, g, b):
    return r | (g << 8) | (b << 16)


class Emf:
    """Records after a header of a picture `w` x `h` pixels at 96 per inch."""

    def __init__(self, w, h=None):
        self.w, self.h = w, h or w
        self.records = []
        self.handles = 1

    def add(self, kind, body=b""):
        self.records.append(rec(kind, body))
        return self

    def handle(self):
        self.handles += 1
        return self.handles - 1

    def select(self, obj):
        return self.add(37, struct.pack("<I", obj))

    def delete(self, obj):
        return self.add(40, struct.pack("<I", obj))

    def brush(self, style, colour, hatch=0):
        h = self.handle()
        self.add(39, struct.pack("<IIII", h, style, colour, hatch))
        return h

    def pen(self, style, width, colour):
        h = self.handle()
        self.add(38, struct.pack("<IIiII", h, style, width, 0, colour))
        return h

    def font(self, pixels, face="DejaVu Sans"):
        h = self.handle()
        name = face.encode("utf-16-le")[:62].ljust(64, b"\0")
        logfont = struct.pack("<iiiiiBBBBBBBB", -pixels, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0) + name
        self.add(82, struct.pack("<I", h) + logfont)
        return h

    def dib_brush(self, kind, bmi, bits, usage=0):
        # CREATEDIBPATTERNBRUSHPT (94) or CREATEMONOBRUSH (93): the bitmap after the fixed part.
        h = self.handle()
        fixed = 8 + 24
        self.add(kind, struct.pack("<IIIIII", h, usage, fixed, len(bmi), fixed + len(bmi), len(bits)) + bmi + bits)
        return h

    def rectangle(self, l, t, r, b):
        return self.add(43, rect(l, t, r, b))

    def ellipse(self, l, t, r, b):
        return self.add(42, rect(l, t, r, b))

    def poly16(self, kind, points):
        body = rect(0, 0, self.w, self.h) + struct.pack("<I", len(points))
        body += b"".join(struct.pack("<hh", x, y) for x, y in points)
        return self.add(kind, body)

    def clip_region(self, rects, mode=5):
        data = struct.pack("<IIII", 32, 1, len(rects), 16 * len(rects)) + rect(0, 0, self.w, self.h)
        data += b"".join(rect(*r) for r in rects)
        return self.add(75, struct.pack("<II", len(data), mode) + data)

    def text(self, x, y, chars, options=0, clip=(0, 0, 0, 0), advances=True):
        n = len(chars)
        units = "".join(chars).encode("utf-16-le")
        fixed = 8 + 16 + 12 + 8 + 12 + 16 + 4
        string_at = fixed
        dx_at = string_at + (len(units) + 3) // 4 * 4
        body = rect(0, 0, -1, -1) + struct.pack("<Iff", 1, 1.0, 1.0)
        body += struct.pack("<iiIII", x, y, n, string_at, options) + rect(*clip)
        body += struct.pack("<I", dx_at if advances else 0)
        body += units + b"\0" * (-len(units) % 4)
        if advances:
            body += struct.pack("<%dI" % n, *([0] * n))
        return self.add(84, body)

    def bytes(self):
        body = b"".join(self.records) + rec(14, struct.pack("<III", 0, 16, 20))
        frame = rect(0, 0, self.w * 2540 // 96, self.h * 2540 // 96)
        header = struct.pack("<II", 1, 88) + rect(0, 0, self.w - 1, self.h - 1) + frame
        total = 88 + len(body)
        header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, total, len(self.records) + 2,
                              self.handles, 0, 0, 0, 0)
        header += struct.pack("<iiii", 1000, 1000, 265, 265)
        return header + body


def dib(w, h, bits, pixels):
    """A BITMAPINFO (with a table of two colours for 1 bit) and its bottom-up rows; `pixels(x, y)`
    gives a colour (a 0/1 index at 1 bit)."""
    table = struct.pack("<II", 0, 0xFFFFFF) if bits == 1 else b""
    stride = (w * bits + 31) // 32 * 4
    head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, stride * h, 2835, 2835,
                       2 if bits == 1 else 0, 0)
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray(stride)
        for x in range(w):
            c = pixels(x, y)
            if bits == 1:
                if c:
                    row[x // 8] |= 0x80 >> (x % 8)
            else:
                row[3 * x:3 * x + 3] = struct.pack("<I", c)[:3]
        rows.append(bytes(row))
    return head + table, b"".join(rows)


# ---------------------------------------------------------------------------------------------
# the files

def page_rects(n):
    e = Emf(SIDE).select(STOCK["null_pen"])
    for i in range(n):
        e.select(STOCK["gray_brush"] if i % 2 else STOCK["dkgray_brush"]).rectangle(0, 0, SIDE, SIDE)
    return e


def tall_rects(n, width):
    e = Emf(SIDE).select(STOCK["null_pen"])
    e.select(e.brush(0, rgb(90, 30, 160)))
    for i in range(n):
        x = i * (SIDE - 4) // n
        e.rectangle(x, 0, x + width, SIDE)
    return e


def maze_floods(fills):
    # Walls one pixel wide every 16 pixels with gaps at alternating ends (one long corridor), then
    # flood fills of the corridor, each in a brush of its own up to the wall's colour.
    e = Emf(SIDE)
    e.select(e.pen(0, 1, rgb(1, 2, 3)))
    lines = []
    for i, x in enumerate(range(16, SIDE, 16)):
        top, bottom = (40, SIDE) if i % 2 else (0, SIDE - 40)
        lines.append([(x, top), (x, bottom)])
    body = rect(0, 0, SIDE, SIDE) + struct.pack("<II", len(lines), 2 * len(lines))
    body += struct.pack("<%dI" % len(lines), *([2] * len(lines)))
    body += b"".join(struct.pack("<hh", x, y) for l in lines for x, y in l)
    e.add(90, body)  # POLYPOLYLINE16
    for i in range(fills):
        b = e.brush(0, rgb(40 if i % 2 else 200, i * 9 % 256, 90))
        e.select(b).add(53, struct.pack("<iiII", 4, 4, rgb(1, 2, 3), 0))  # EXTFLOODFILL, border
        e.select(STOCK["white_brush"]).delete(b)
    return e


def poly_text(entries, length, pixels):
    # One POLYTEXTOUTW of `entries` texts sharing one string of `length` characters.
    e = Emf(SIDE)
    e.select(e.font(pixels)).add(18, struct.pack("<I", 1))
    string_at = 8 + 32 + 24 * entries
    dx_at = string_at + 2 * length
    body = rect(0, 0, -1, -1) + struct.pack("<IffI", 1, 1.0, 1.0, entries)
    for i in range(entries):
        body += struct.pack("<iiIIII", 0, i * 26 % (SIDE - pixels), length, string_at, 0x100, dx_at)
    body += "".join(chr(ord("A") + k % 26) for k in range(length)).encode("utf-16-le")
    body += struct.pack("<%dI" % length, *([16] * length))
    return e.add(97, body)


def brush_fills(record, bmi, bits, n):
    # Page fills under a brush of a bitmap made by `record` (93 monochrome, 94 DIB pattern).
    e = Emf(SIDE).select(STOCK["null_pen"])
    e.select(e.dib_brush(record, bmi, bits))
    for _ in range(n):
        e.rectangle(0, 0, SIDE, SIDE)
    return e


def pattern_fills(n):
    return brush_fills(94, *dib(8, 8, 24, lambda x, y: 0xFF0000 if (x + y) % 3 else 0x00FF00), n)


def rop_fills(n):
    # PATINVERT block transfers of the page, and rectangles drawn XOR.
    e = Emf(SIDE)
    e.select(STOCK["null_pen"]).select(e.brush(0, rgb(200, 40, 90)))
    e.add(20, struct.pack("<I", 7))  # SETROP2 R2_XORPEN
    for i in range(n):
        if i % 2:
            e.rectangle(0, 0, SIDE, SIDE)
            continue
        body = rect(0, 0, SIDE, SIDE) + struct.pack("<iiiiIii", 0, 0, SIDE, SIDE, 0x005A0049, 0, 0)
        body += struct.pack("<ffffff", 1, 0, 0, 1, 0, 0) + struct.pack("<IIIIII", 0, 0, 0, 0, 0, 0)
        e.add(76, body)  # BITBLT without a source
    return e


def halftone_stretches(n):
    bmi, bits = dib(8, 8, 24, lambda x, y: (x * 32) | ((y * 32) << 8))
    e = Emf(SIDE).add(21, struct.pack("<I", 4))  # SETSTRETCHBLTMODE HALFTONE
    for _ in range(n):
        fixed = 8 + 16 + 24 + 16 + 8 + 8
        body = rect(0, 0, SIDE, SIDE) + struct.pack("<iiiiii", 0, 0, 0, 0, 8, 8)
        body += struct.pack("<IIIIIIii", fixed, len(bmi), fixed + len(bmi), len(bits), 0, 0x00CC0020, SIDE, SIDE)
        e.add(81, body + bmi + bits)
    return e


def strips_and_clipped_texts(strips, texts):
    e = Emf(SIDE)
    e.clip_region([(i * 2, 0, i * 2 + 1, SIDE) for i in range(strips)])
    e.select(e.font(200)).add(18, struct.pack("<I", 1))
    for i in range(texts):
        e.text(10, i * 19 % (SIDE - 200), list("Hi"), options=0x4, clip=(0, 0, SIDE, SIDE))
    return e


def mono_brush(side, fills):
    return brush_fills(93, *dib(side, side, 1, lambda x, y: (x ^ y) & 1), fills)


def world_scale_ellipses(n):
    # Ellipses in units a tenth of a pixel under a world transform that scales them back.
    e = Emf(SIDE).add(36, struct.pack("<I", 2))  # SETGRAPHICSMODE advanced
    e.add(35, struct.pack("<ffffff", 0.1, 0, 0, 0.1, 0, 0))  # SETWORLDTRANSFORM
    e.select(e.pen(0, 10, rgb(0, 0, 200))).select(e.brush(0, rgb(200, 200, 0)))
    for i in range(n):
        e.ellipse(i % 7 * 10, i % 5 * 10, SIDE * 10 - 10, SIDE * 10 - 10)
    return e


def zigzag(n, side=SIDE):
    return [(round(i * (side - 1) / (n - 1)), side - 1 if i % 2 else 0) for i in range(n)]


def clip_path_less_rects(vertices, excludes):
    e = Emf(SIDE).add(59)  # BEGINPATH
    e.poly16(86, zigzag(vertices)).add(60).add(67, struct.pack("<I", 5))  # ENDPATH, SELECTCLIPPATH copy
    for i in range(excludes):
        x, y = i * 37 % (SIDE - 4), i * 53 % (SIDE - 4)
        e.add(29, rect(x, y, x + 2, y + 2))  # EXCLUDECLIPRECT
    e.select(e.brush(0, rgb(0, 90, 0))).select(STOCK["null_pen"]).rectangle(0, 0, SIDE, SIDE)
    return e


def combining_marks(marks, pixels):
    e = Emf(SIDE)
    e.select(e.font(pixels)).add(18, struct.pack("<I", 1))
    return e.text(100, 100, ["a"] + ["\u0338"] * marks, advances=False)


def zigzag_fill(n):
    e = Emf(SIDE).select(STOCK["null_pen"])
    e.select(e.brush(0, rgb(0, 128, 0)))
    return e.poly16(86, zigzag(n))


def polygon_stairs(n, width=4):
    # Tall rectangles side by side in one POLYPOLYGON16, their tops and bottoms in stairs.
    e = Emf(SIDE).select(STOCK["null_pen"])
    e.select(e.brush(0, rgb(128, 0, 0)))
    step = (SIDE - width) / n
    counts, points = [], []
    for i in range(n):
        x = int(i * step)
        t, b = i % 20 * 50, SIDE - 1 - i % 13 * 40
        counts.append(4)
        points += [(x, t), (x + width, t), (x + width, b), (x, b)]
    body = rect(0, 0, SIDE, SIDE) + struct.pack("<II", n, len(points))
    body += struct.pack("<%dI" % n, *counts) + b"".join(struct.pack("<hh", x, y) for x, y in points)
    return e.add(91, body)


def fonts_made_anew(records, text):
    # Each text in a font made for it, of a height of its own, then deleted.
    e = Emf(SIDE).add(18, struct.pack("<I", 1))  # SETBKMODE transparent
    for i in range(records):
        f = e.font(12 + i % 2000, face="Liberation Sans")
        e.select(f).text(10 + i * 37 % (SIDE - 400), 10 + i * 53 % (SIDE - 100), list(text))
        e.select(0x8000000E).delete(f)  # the device's default font
    return e


SHAPED_12 = "A\u0928\u0995\u0a15\u0a95\u0b15\u0b95\u0c15\u0c95\u0d15\u0d95\u1780\u0715"


def mixed_shaped_fonts(records, side=SIDE, comment_bytes=0):
    # A Latin letter and a letter of each of twelve scripts Qt shapes, each text in a font of a
    # height of its own (after a megabyte of comments, when asked): where no installed face covers
    # those scripts, each font sends Qt through every face once for each script.
    e = Emf(side)
    for at in range(0, comment_bytes, 8000):
        n = min(8000, comment_bytes - at)
        e.add(70, struct.pack("<I", n) + b"\0" * n)  # COMMENT
    e.add(18, struct.pack("<I", 1))  # SETBKMODE transparent
    for i in range(records):
        f = e.font(12 + i, face="Liberation Sans")
        e.select(f).text(10, 10 + i * 24 % (side - 40), list(SHAPED_12), advances=False)
        e.select(0x8000000E).delete(f)
    return e


def small_stretches(n, side):
    bmi, bits = dib(side, side, 24, lambda x, y: (x * 40) | ((y * 40) << 8))
    e = Emf(SIDE)
    for _ in range(n):
        fixed = 8 + 16 + 24 + 16 + 8 + 8
        body = rect(0, 0, SIDE, SIDE) + struct.pack("<iiiiii", 0, 0, 0, 0, side, side)
        body += struct.pack("<IIIIIIii", fixed, len(bmi), fixed + len(bmi), len(bits), 0, 0x00CC0020, SIDE, SIDE)
        e.add(81, body + bmi + bits)
    return e


def row_clips_set_again(rows, sets):
    # A clip region of rectangles a row high, then a state saved, a dot drawn under a clip of one
    # pixel and the state restored (the region set again), again and again.
    e = Emf(SIDE)
    e.clip_region([(i % 2 * 2, 2 * i, SIDE - i % 3, 2 * i + 1) for i in range(rows)])
    e.select(STOCK["null_pen"]).select(e.brush(0, rgb(90, 0, 0)))
    for _ in range(sets):
        e.add(33).add(30, rect(0, 0, 1, 1)).rectangle(0, 0, 2, 2)  # SAVEDC, INTERSECTCLIPRECT
        e.add(34, struct.pack("<i", -1)).rectangle(0, 0, 2, 2)  # RESTOREDC
    return e


def clip_strips_fill(strips):
    e = Emf(SIDE)
    e.clip_region([(i * SIDE // strips, 0, i * SIDE // strips + 1, SIDE) for i in range(strips)])
    return e.select(STOCK["null_pen"]).select(e.brush(0, rgb(0, 90, 90))).rectangle(0, 0, SIDE, SIDE)


def mono_brush_colours(side, changes):
    # Page fills under a monochrome brush of `side` x `side` pixels, the text and background
    # colours changed before each (the tile takes them).
    bmi, bits = dib(side, side, 1, lambda x, y: (x ^ y) & 1)
    e = Emf(SIDE).select(STOCK["null_pen"])
    e.select(e.dib_brush(93, bmi, bits))
    for i in range(changes):
        e.add(24, struct.pack("<I", rgb(i % 256, 40, 90)))  # SETTEXTCOLOR
        e.add(25, struct.pack("<I", rgb(200, i % 256, 90)))  # SETBKCOLOR
        e.rectangle(0, 0, SIDE, SIDE)
    return e


def padding_then_fills(padding_bytes, fills, side=SIDE, polygons=False):
    # Records that draw nothing (SETBKMODE, or polygons under the null pen and brush), then page fills.
    e = Emf(side)
    if polygons:
        e.select(STOCK["null_pen"]).select(STOCK["null_brush"])
        points = [(i * 37 % side, side - 1 if i % 2 else 0) for i in range(250)]
        for _ in range(padding_bytes // (28 + 4 * len(points))):
            e.poly16(86, points)
    else:
        for _ in range(padding_bytes // 12):
            e.add(18, struct.pack("<I", 1))  # SETBKMODE transparent
    e.select(STOCK["null_pen"]).select(e.brush(0, rgb(200, 40, 90)))
    for _ in range(fills):
        e.rectangle(0, 0, side, side)
    return e


def comments_then_fills(comment_bytes, fills, xor=False):
    e = Emf(SIDE)
    for at in range(0, comment_bytes, 8000):
        n = min(8000, comment_bytes - at)
        e.add(70, struct.pack("<I", n) + b"\0" * n)  # COMMENT
    e.select(STOCK["null_pen"]).select(e.brush(0, rgb(200, 40, 90)))
    if xor:
        e.add(20, struct.pack("<I", 7))  # SETROP2 R2_XORPEN
    for _ in range(fills):
        e.rectangle(0, 0, SIDE, SIDE)
    return e


# name: (builder, bound on time against the empty load)
FILES = {
    "empty": (lambda: Emf(SIDE), None),
    "page_rects_1400": (lambda: page_rects(1400), 5),
    "pages_2500": (lambda: page_rects(2500), 5),
    "tall_rects_3px_24000": (lambda: tall_rects(24000, 3), 5),
    "tall_rects_1px_24000": (lambda: tall_rects(24000, 1), 5),
    "maze_flood_fills_20": (lambda: maze_floods(20), 5),
    "poly_text_9k": (lambda: poly_text(300, 500, 2000), 3),
    "pattern_brush_fills": (lambda: pattern_fills(2000), 5),
    "rop_fills": (lambda: rop_fills(2000), 5),
    "halftone_stretches": (lambda: halftone_stretches(300), 5),
    "strips_4000_clipped_texts_400": (lambda: strips_and_clipped_texts(4000, 400), 5),
    "mono_brush_620k": (lambda: mono_brush(2200, 200), 5),
    "world_scale_ellipses_2500": (lambda: world_scale_ellipses(2500), 5),
    "clip_path_15000_less_1000": (lambda: clip_path_less_rects(15000, 1000), 5),
    "combining_marks_8190_at_4000": (lambda: combining_marks(8190, 4000), 5),
    "polygon_stairs_800": (lambda: polygon_stairs(800), 3),
    "zigzag_fill_2000": (lambda: zigzag_fill(2000), 3),
    "fonts_made_anew_chinese_380": (lambda: fonts_made_anew(380, "\u4e2d\u6587\u5b57"), 5),
    "fonts_made_anew_devanagari_380": (lambda: fonts_made_anew(380, "\u0928\u092e\u0938"), 5),
    "small_stretches_4px_150": (lambda: small_stretches(150, 4), 5),
    "small_stretches_8px_100": (lambda: small_stretches(100, 8), 5),
    "row_clips_2000_set_1000": (lambda: row_clips_set_again(2000, 1000), 5),
    "clip_strips_2000": (lambda: clip_strips_fill(2000), 5),
    "comments_1mb_page_rects_4300": (lambda: comments_then_fills(1 << 20, 4300), 5),
    "comments_1mb_xor_fills_4300": (lambda: comments_then_fills(1 << 20, 4300, True), 5),
    "bkmode_1mb_page_rects_4000": (lambda: padding_then_fills(1 << 20, 4000), 5),
    "bkmode_1mb_page_rects_1000": (lambda: padding_then_fills(1 << 20, 1000), 5),
    "null_polygons_1mb_page_rects_1000_at_1000": (lambda: padding_then_fills(1 << 20, 1000, 1000, True), 5),
    "row_clips_8000_set_8000": (lambda: row_clips_set_again(8000, 8000), 5),
    "mono_brush_4096_colours_20": (lambda: mono_brush_colours(4096, 20), 5),
    "mono_brush_4096_colours_1000": (lambda: mono_brush_colours(4096, 1000), 5),
    "fonts_made_anew_devanagari_280": (lambda: fonts_made_anew(280, "\u0928\u092e\u0938"), 5),
    "mixed_shaped_fonts_20_at_2000": (lambda: mixed_shaped_fonts(20, 2000), 5),
    "comments_1mb_mixed_shaped_fonts_60": (lambda: mixed_shaped_fonts(60, SIDE, 1 << 20), 5),
    "mixed_shaped_fonts_200": (lambda: mixed_shaped_fonts(200), 5),
}


def write(folder):
    os.makedirs(folder, exist_ok=True)
    for name, (build, _) in FILES.items():
        data = build().bytes()
        with open(os.path.join(folder, name + ".emf"), "wb") as f:
            f.write(data)
        print(f"{name}.emf {len(data)} bytes")


def load(loader, path):
    """Wall seconds, processor seconds, peak resident KB and the loader's verdict of one load at the
    file's own size."""
    out = subprocess.run(["/usr/bin/time", "-v", "timeout", "--signal=KILL", "600", loader, path, "--only", "own"],
                         capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", out.stderr)
    seconds = (int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))) if wall else 0
    cpu = sum(float(m) for m in re.findall(r"(?:User|System) time \(seconds\): ([\d.]+)", out.stderr))
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", out.stderr)
    verdict = "crashed"
    for line in out.stdout.splitlines():
        parts = line.split("\t")
        if parts[0] == "own" and len(parts) > 1:
            verdict = parts[1]
    return seconds, cpu, int(peak.group(1)) if peak else 0, verdict


def measure(folder, loader):
    write(folder)
    # Every load three times, the fastest taken: a busy machine slows a single run.
    def fastest(path):
        return min(load(loader, path) for _ in range(3))

    empty = os.path.join(folder, "empty.emf")
    empty_s, empty_cpu, empty_kb, _ = fastest(empty)
    print(f"empty 8000 x 8000: {empty_s:.2f} s ({empty_cpu:.2f} s of processor time), {empty_kb / 1024:.0f} MB")
    print(f"{'file':34} {'bytes':>8} {'outcome':>8} {'time':>7} {'x empty':>8} {'x cpu':>6} {'memory':>7} "
          f"{'bound':>6}")
    failed = 0
    for name, (_, bound) in FILES.items():
        if bound is None:
            continue
        path = os.path.join(folder, name + ".emf")
        s, cpu, kb, verdict = fastest(path)
        t, m = s / empty_s, kb / empty_kb
        # Refused or drawn, within the bound: a refusal that comes late holds the load as long.
        ok = verdict in ("refused", "ok") and t <= bound and m <= 1.5
        failed += not ok
        print(f"{name:34} {os.path.getsize(path):8} {verdict:>8} {s:6.2f}s {t:8.2f} {cpu / empty_cpu:6.2f} "
              f"{m:7.2f} {bound:5}x{'' if ok else '  MISSES'}", flush=True)
    return failed


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "measure":
        sys.exit(1 if measure(sys.argv[2], sys.argv[3]) else 0)
    else:
        print(__doc__)
        sys.exit(2)
