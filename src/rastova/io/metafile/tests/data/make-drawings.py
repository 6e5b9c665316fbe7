#!/usr/bin/env python3
"""A4 drawings of the kinds whose rows cross thousands of edges, for the fixtures of the metafile
player's budget and for measuring its loads against Inkscape's (scripts/metafile-drawings.sh):
graph paper at half a millimetre as one stroked path, a spectrum of 2000 bars as one filled path, a
sunburst of 360 rays as one filled path, and charts of 2000 and 4000 bars, plain or with rounded
tops (arcs), each as one filled path. Each is exported to EMF and WMF by Inkscape, and to EMF by
LibreOffice (see README.md).

    make-drawings.py SVG_DIR
"""
import math
import os
import random
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def page(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="210mm" height="297mm" viewBox="0 0 210 297">\n'
            + body + '\n</svg>\n')


def write(name, d, fill, stroke="none", width=None):
    extra = f' stroke-width="{width}"' if width is not None else ""
    with open(os.path.join(out, name), "w") as f:
        f.write(page(f'<path d="{" ".join(d)}" fill="{fill}" stroke="{stroke}"{extra}/>'))


# Graph paper: 420 vertical and 595 horizontal lines half a millimetre apart, 0.1 mm wide.
lines = [f"M {i * 0.5:.2f},0 V 297" for i in range(1, 421)] + [f"M 0,{j * 0.5:.2f} H 210" for j in range(595)]
write("graph-paper-a4.svg", lines, "none", "#4080c0", 0.1)

# A spectrum: 2000 bars on a noise floor falling off to the right, with five peaks.
random.seed(11)
peaks = [(200, 40, 230), (520, 15, 160), (900, 60, 120), (1300, 25, 200), (1650, 80, 90)]
bars = []
for i in range(2000):
    x = 5 + i * 0.1
    h = 4 + 3 * random.random() + 30 * math.exp(-i / 400)
    h = min(280, h + sum(a * math.exp(-((i - c) / s) ** 2) for c, s, a in peaks))
    bars.append(f"M {x:.3f},{290 - h:.3f} h 0.080 V 290 h -0.080 z")
write("spectrum-2000-a4.svg", bars, "#2060c0")

# A sunburst: 360 rays half a degree wide from the middle of the page, 95 mm long.
rays = []
cx, cy, r = 105, 148.5, 95
for i in range(360):
    a0, a1 = math.radians(i), math.radians(i + 0.5)
    rays.append(f"M {cx:.3f},{cy:.3f} L {cx + r * math.cos(a0):.3f},{cy + r * math.sin(a0):.3f} "
                f"L {cx + r * math.cos(a1):.3f},{cy + r * math.sin(a1):.3f} Z")
write("sunburst-360-a4.svg", rays, "#f0a020")


# Charts of n bars of random heights across 200 mm, plain or with a half-round top (an arc).
def chart(n, rounded):
    random.seed(n)
    d = []
    w = 200.0 / n
    for i in range(n):
        x, h, bw = 5 + i * w, 10 + 250 * random.random(), w * 0.8
        if rounded:
            t = bw / 2
            d.append(f"M {x:.4f},290 V {290 - h + t:.4f} A {t:.4f},{t:.4f} 0 0 1 {x + bw:.4f},{290 - h + t:.4f} "
                     f"V 290 Z")
        else:
            d.append(f"M {x:.4f},{290 - h:.4f} h {bw:.4f} V 290 h {-bw:.4f} z")
    return d


for n in (2000, 4000):
    write(f"bars-{n}-a4.svg", chart(n, False), "#2060c0")
    write(f"rounded-bars-{n}-a4.svg", chart(n, True), "#2060c0")
