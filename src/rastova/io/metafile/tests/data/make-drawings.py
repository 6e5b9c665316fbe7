#!/usr/bin/env python3
"""A4 drawings of the kinds whose rows cross thousands of edges, for the fixtures of the metafile
player's budget: graph paper at half a millimetre as one stroked path, and a spectrum of 2000 bars
as one filled path. Each is exported to EMF by Inkscape (see README.md).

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


# Graph paper: 420 vertical and 595 horizontal lines half a millimetre apart, 0.1 mm wide.
lines = [f"M {i * 0.5:.2f},0 V 297" for i in range(1, 421)] + [f"M 0,{j * 0.5:.2f} H 210" for j in range(595)]
with open(os.path.join(out, "graph-paper-a4.svg"), "w") as f:
    f.write(page(f'<path d="{" ".join(lines)}" fill="none" stroke="#4080c0" stroke-width="0.1"/>'))

# A spectrum: 2000 bars on a noise floor falling off to the right, with five peaks.
random.seed(11)
peaks = [(200, 40, 230), (520, 15, 160), (900, 60, 120), (1300, 25, 200), (1650, 80, 90)]
bars = []
for i in range(2000):
    x = 5 + i * 0.1
    h = 4 + 3 * random.random() + 30 * math.exp(-i / 400)
    h = min(280, h + sum(a * math.exp(-((i - c) / s) ** 2) for c, s, a in peaks))
    bars.append(f"M {x:.3f},{290 - h:.3f} h 0.080 V 290 h -0.080 z")
with open(os.path.join(out, "spectrum-2000-a4.svg"), "w") as f:
    f.write(page(f'<path d="{" ".join(bars)}" fill="#2060c0" stroke="none"/>'))
