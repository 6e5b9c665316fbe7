#!/usr/bin/env python3
"""Small drawings for the fixtures, made with the corpus drawings script's own routines at sizes
that export to files of a few KB to a few dozen KB.

    make-drawings.py DRAWINGS_SCRIPT SVG_DIR ODF_DIR
"""
import importlib.util
import os
import sys

spec = importlib.util.spec_from_file_location("drawings", sys.argv[1])
d = importlib.util.module_from_spec(spec)
spec.loader.exec_module(d)
svg_dir, odf_dir = sys.argv[2], sys.argv[3]
os.makedirs(svg_dir, exist_ok=True)
os.makedirs(odf_dir, exist_ok=True)



def clipped_layers(width, height, levels, per_level, shape, seed):
    """Clip groups nested `levels` deep, each holding page-size shapes: overdraw seen through
    nested clips."""
    def layer(i, r):
        inset = i * min(width, height) / (4 * per_level)
        return (f'<rect x="{inset:.0f}" y="{inset:.0f}" width="{width - 2 * inset:.0f}" '
                f'height="{height - 2 * inset:.0f}" fill="{d.colour(r)}" fill-opacity="0.3"/>')
    return d.nested_clips(width, height, levels, per_level, shape, seed, layer)


# Small pages: the drawing program writes some 12.5 EMF picture pixels per SVG pixel, so these
# EMFs load at twice their own size without reaching the picture size limit.
svgs = {
    "fx-cliplayers3-3-star-small": clipped_layers(240, 180, 3, 3, "star", 33),
    "fx-overdraw-10-small": d.overdraw(240, 180, 10, 10),
}
for name, text in svgs.items():
    with open(os.path.join(svg_dir, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(text)

# A 4 x 3 cm Draw page whose background is a rectangular gradient (the sixth gradient kind).
pages = {"fx-draw-bg-rectangular-small.fodg": d.gradient_page("graphics", "rectangular", 0, 85, w=4.0, h=3.0)}
for name, text in pages.items():
    with open(os.path.join(odf_dir, name), "w", encoding="utf-8") as f:
        f.write(text)
