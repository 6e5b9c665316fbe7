#!/usr/bin/env python3
"""Writes the drawings of the metafile corpus that are made here rather than found installed:
SVG scenes (for both drawing programs) and flat ODF Draw and Impress pages (for the office suite).
Everything is seeded, so two runs write the same files.

    metafile-corpus-drawings.py SVG_DIR ODF_DIR
"""
import math
import os
import random
import sys
import zlib
import struct
import base64

# ---------------------------------------------------------------------------------------------
# SVG scenes

PALETTE = ["#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231", "#911eb4", "#46f0f0",
           "#f032e6", "#bcf60c", "#fabebe", "#008080", "#e6beff", "#9a6324", "#800000",
           "#aaffc3", "#808000", "#000075", "#808080", "#000000", "#ffffff"]

WORDS = ("the quick brown fox jumps over lazy dog metafile picture region clip path brush pen "
         "gradient pattern glyph kerning baseline ascent stroke polygon bezier record header").split()


def svg(width, height, body, defs=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'width="{width}" height="{height}" viewBox="0 0 {width} {height}">\n'
            f'<defs>{defs}</defs>\n{body}\n</svg>\n')


def colour(r):
    return r.choice(PALETTE[:18])


def nested_clips(width, height, levels, per_level, shape, seed, layer=None):
    """Rectangles in clip groups nested `levels` deep, each clip a shape inside the one before;
    `layer(i, r)`, when given, makes the i-th element of each group instead."""
    r = random.Random(seed)
    defs, body = [], []
    x0, y0, x1, y1 = 0.0, 0.0, float(width), float(height)
    for level in range(levels):
        mx, my = (x1 - x0) * 0.08, (y1 - y0) * 0.08
        x0, y0, x1, y1 = x0 + mx, y0 + my, x1 - mx, y1 - my
        cx, cy, rx, ry = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
        if shape == "rect":
            clip = f'<rect x="{x0:.1f}" y="{y0:.1f}" width="{x1 - x0:.1f}" height="{y1 - y0:.1f}"/>'
        elif shape == "ellipse":
            clip = f'<ellipse cx="{cx:.1f}" cy="{cy:.1f}" rx="{rx:.1f}" ry="{ry:.1f}"/>'
        else:  # a star: concave outlines clip through paths, not rectangles
            pts = []
            for k in range(14):
                a = math.pi * k / 7 + level * 0.3
                f = 1.0 if k % 2 == 0 else 0.62
                pts.append(f"{cx + rx * f * math.cos(a):.1f},{cy + ry * f * math.sin(a):.1f}")
            clip = f'<polygon points="{" ".join(pts)}"/>'
        defs.append(f'<clipPath id="c{level}">{clip}</clipPath>')
        body.append(f'<g clip-path="url(#c{level})">')
        for i in range(per_level):
            if layer:
                body.append(layer(i, r))
                continue
            w, h = r.uniform(20, width / 3), r.uniform(20, height / 3)
            x, y = r.uniform(-w / 2, width - w / 2), r.uniform(-h / 2, height - h / 2)
            body.append(f'<rect x="{x:.1f}" y="{y:.1f}" width="{w:.1f}" height="{h:.1f}" '
                        f'fill="{colour(r)}" stroke="#000" stroke-width="{r.choice([0, 1, 3])}"/>')
    body.extend("</g>" for _ in range(levels))
    return svg(width, height, "\n".join(body), "".join(defs))


def slide(width, height, objects, seed, angle=45):
    """A slide: a page-size diagonal gradient under many mixed objects."""
    r = random.Random(seed)
    a = math.radians(angle)
    defs = (f'<linearGradient id="bg" x1="0" y1="0" x2="{math.cos(a):.3f}" y2="{math.sin(a):.3f}">'
            '<stop offset="0" stop-color="#1d3557"/><stop offset="0.5" stop-color="#a8dadc"/>'
            '<stop offset="1" stop-color="#e63946"/></linearGradient>'
            '<radialGradient id="spot"><stop offset="0" stop-color="#fff" stop-opacity="0.9"/>'
            '<stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient>')
    body = [f'<rect width="{width}" height="{height}" fill="url(#bg)"/>']
    for i in range(objects):
        kind = i % 6
        x, y = r.uniform(0, width), r.uniform(0, height)
        s = r.uniform(10, width / 8)
        op = r.choice(["1", "0.8", "0.5"])
        if kind == 0:
            body.append(f'<rect x="{x:.1f}" y="{y:.1f}" width="{s:.1f}" height="{s / 2:.1f}" rx="6" '
                        f'fill="{colour(r)}" opacity="{op}"/>')
        elif kind == 1:
            body.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{s / 2:.1f}" fill="{colour(r)}" '
                        f'stroke="#222" stroke-width="2" fill-opacity="{op}"/>')
        elif kind == 2:
            body.append(f'<text x="{x:.1f}" y="{y:.1f}" font-family="Liberation Sans" '
                        f'font-size="{r.uniform(10, 40):.0f}" fill="{colour(r)}">'
                        f'{" ".join(r.choice(WORDS) for _ in range(3))}</text>')
        elif kind == 3:
            d = f"M{x:.1f},{y:.1f} " + " ".join(
                f"Q{x + r.uniform(-s, s):.1f},{y + r.uniform(-s, s):.1f} "
                f"{x + r.uniform(-s, s):.1f},{y + r.uniform(-s, s):.1f}" for _ in range(4))
            body.append(f'<path d="{d}" fill="none" stroke="{colour(r)}" '
                        f'stroke-width="{r.uniform(1, 8):.1f}" stroke-linecap="round"/>')
        elif kind == 4:
            body.append(f'<ellipse cx="{x:.1f}" cy="{y:.1f}" rx="{s:.1f}" ry="{s / 3:.1f}" '
                        f'fill="url(#spot)"/>')
        else:
            pts = " ".join(f"{x + s * math.cos(2 * math.pi * k / 5):.1f},"
                           f"{y + s * math.sin(2 * math.pi * k / 5):.1f}" for k in range(5))
            body.append(f'<polygon points="{pts}" fill="{colour(r)}" stroke="#fff" '
                        f'stroke-dasharray="6 3" stroke-width="2"/>')
    return svg(width, height, "\n".join(body), defs)


def text_page(width, height, size, seed, family="Liberation Sans", extra=""):
    """Dense text: lines of words in several faces, sizes, weights and angles."""
    r = random.Random(seed)
    body = [f'<rect width="{width}" height="{height}" fill="#fffdf5"/>']
    y = size
    faces = [family, "Liberation Serif", "Liberation Mono", "DejaVu Sans"]
    while y < height:
        words = " ".join(r.choice(WORDS) for _ in range(int(width / size / 2.6) + 1))
        style = r.choice(["", ' font-weight="bold"', ' font-style="italic"'])
        body.append(f'<text x="4" y="{y:.0f}" font-family="{r.choice(faces)}" font-size="{size}"'
                    f'{style} fill="{r.choice(["#000", "#333", "#005", "#700"])}">{words}</text>')
        y += size * 1.25
    for k in range(6):
        body.append(f'<text x="{width / 2:.0f}" y="{height / 2:.0f}" font-family="Liberation Serif" '
                    f'font-size="{size * 3}" fill="#c00" fill-opacity="0.4" '
                    f'transform="rotate({k * 60} {width / 2:.0f} {height / 2:.0f})">rotated text</text>')
    if extra:
        body.append(f'<text x="10" y="{height - 10}" font-size="{size * 2}" fill="#060">{extra}</text>')
    return svg(width, height, "\n".join(body))


def gradients(width, height, kind, spread, seed):
    r = random.Random(seed)
    stops = "".join(f'<stop offset="{o:.2f}" stop-color="{colour(r)}"/>'
                    for o in sorted([0.0, 1.0] + [r.random() for _ in range(r.randint(0, 4))]))
    if kind == "linear":
        g = (f'<linearGradient id="g" x1="0.3" y1="0.2" x2="0.6" y2="0.7" spreadMethod="{spread}">'
             f'{stops}</linearGradient>')
    elif kind == "radial":
        g = f'<radialGradient id="g" r="0.3" spreadMethod="{spread}">{stops}</radialGradient>'
    else:  # radial with its focus off the centre
        g = (f'<radialGradient id="g" cx="0.5" cy="0.5" r="0.5" fx="0.25" fy="0.3" '
             f'spreadMethod="{spread}">{stops}</radialGradient>')
    body = [f'<rect width="{width}" height="{height}" fill="url(#g)"/>',
            f'<ellipse cx="{width * 0.7:.0f}" cy="{height * 0.3:.0f}" rx="{width * 0.25:.0f}" '
            f'ry="{height * 0.2:.0f}" fill="url(#g)" stroke="#000" stroke-width="4" '
            f'transform="rotate(20 {width * 0.7:.0f} {height * 0.3:.0f})"/>',
            f'<text x="{width * 0.05:.0f}" y="{height * 0.9:.0f}" font-size="{height / 8:.0f}" '
            f'font-family="Liberation Sans" font-weight="bold" fill="url(#g)" stroke="#000">'
            f'{kind} {spread}</text>']
    return svg(width, height, "\n".join(body), g)


def paths(width, height, count, seed, stroke=3.0, closed=False):
    """Curves and zigzags over the whole height, stroked with joins, caps and dashes."""
    r = random.Random(seed)
    body = [f'<rect width="{width}" height="{height}" fill="#f8f8ff"/>']
    for i in range(count):
        if i % 3 == 0:
            n = r.randint(6, 40)
            d = "M" + " L".join(f"{width * k / n:.1f},{height * (0.05 if k % 2 else 0.95):.1f}"
                                for k in range(n + 1))
        else:
            d = f"M{r.uniform(0, width):.1f},{r.uniform(0, height):.1f}" + "".join(
                f" C{r.uniform(0, width):.1f},{r.uniform(0, height):.1f} "
                f"{r.uniform(0, width):.1f},{r.uniform(0, height):.1f} "
                f"{r.uniform(0, width):.1f},{r.uniform(0, height):.1f}" for _ in range(r.randint(1, 5)))
        if closed:
            d += " Z"
        fill = colour(r) if closed else "none"
        dash = r.choice(["", ' stroke-dasharray="12 4"', ' stroke-dasharray="2 6 10 6"'])
        body.append(f'<path d="{d}" fill="{fill}" fill-opacity="0.5" fill-rule='
                    f'"{r.choice(["evenodd", "nonzero"])}" stroke="{colour(r)}" stroke-width='
                    f'"{stroke * r.uniform(0.5, 2):.1f}" stroke-linejoin="{r.choice(["miter", "round", "bevel"])}" '
                    f'stroke-linecap="{r.choice(["butt", "round", "square"])}"{dash}/>')
    return svg(width, height, "\n".join(body))


def patterns(width, height, seed):
    r = random.Random(seed)
    defs = (f'<pattern id="p0" width="20" height="20" patternUnits="userSpaceOnUse">'
            f'<rect width="10" height="10" fill="{colour(r)}"/><circle cx="15" cy="15" r="4" '
            f'fill="{colour(r)}"/></pattern>'
            f'<pattern id="p1" width="12" height="12" patternUnits="userSpaceOnUse" '
            f'patternTransform="rotate(30)"><path d="M0,6 H12" stroke="{colour(r)}" stroke-width="3"/>'
            f'</pattern>'
            f'<pattern id="p2" width="40" height="30" patternUnits="userSpaceOnUse">'
            f'<text x="2" y="20" font-size="14" fill="{colour(r)}">ab</text></pattern>')
    body = [f'<rect width="{width}" height="{height}" fill="url(#p0)"/>',
            f'<circle cx="{width / 3:.0f}" cy="{height / 2:.0f}" r="{min(width, height) / 3:.0f}" '
            f'fill="url(#p1)" stroke="#000" stroke-width="3"/>',
            f'<rect x="{width / 2:.0f}" y="{height / 4:.0f}" width="{width / 3:.0f}" '
            f'height="{height / 2:.0f}" fill="url(#p2)" stroke="#333"/>']
    return svg(width, height, "\n".join(body), defs)


def overdraw(width, height, layers, seed):
    """Layer on layer of page-size translucent shapes: much overdraw, little area."""
    r = random.Random(seed)
    body = []
    for i in range(layers):
        inset = (i % 10) * min(width, height) / 40
        shape = i % 3
        c = colour(r)
        if shape == 0:
            body.append(f'<rect x="{inset:.0f}" y="{inset:.0f}" width="{width - 2 * inset:.0f}" '
                        f'height="{height - 2 * inset:.0f}" fill="{c}" fill-opacity="0.15"/>')
        elif shape == 1:
            body.append(f'<ellipse cx="{width / 2}" cy="{height / 2}" rx="{width / 2 - inset:.0f}" '
                        f'ry="{height / 2 - inset:.0f}" fill="{c}" fill-opacity="0.2"/>')
        else:
            body.append(f'<rect width="{width}" height="{height}" fill="{c}"/>')
    return svg(width, height, "\n".join(body))


def page_rects(size, count):
    """A few page-size rectangles and nothing else."""
    body = [f'<rect width="{size}" height="{size}" fill="{PALETTE[i]}"/>' for i in range(count)]
    return svg(size, size, "\n".join(body))


def png_bytes(w, h, seed):
    r = random.Random(seed)
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw += bytes(((x * 255) // w, (y * 255) // h, r.randint(0, 255)))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


def images(width, height, seed):
    """Embedded pictures, stretched, turned and clipped."""
    data = base64.b64encode(png_bytes(64, 48, seed)).decode()
    href = f"data:image/png;base64,{data}"
    defs = f'<clipPath id="ci"><circle cx="{width / 2}" cy="{height / 2}" r="{min(width, height) / 3:.0f}"/></clipPath>'
    body = [f'<image x="0" y="0" width="{width}" height="{height}" preserveAspectRatio="none" xlink:href="{href}"/>',
            f'<image x="{width / 4:.0f}" y="{height / 4:.0f}" width="{width / 2:.0f}" height="{height / 2:.0f}" '
            f'transform="rotate(25 {width / 2} {height / 2})" xlink:href="{href}"/>',
            f'<g clip-path="url(#ci)"><image x="0" y="0" width="{width}" height="{height}" '
            f'preserveAspectRatio="none" xlink:href="{href}" opacity="0.7"/></g>']
    return svg(width, height, "\n".join(body), defs)


def svg_scenes():
    s = {}
    for shape in ("rect", "ellipse", "star"):
        s[f"clip6-600-{shape}"] = nested_clips(1000, 800, 6, 100, shape, 1)
        s[f"clip3-300-{shape}"] = nested_clips(1600, 1200, 3, 100, shape, 2)
    s["clip10-1000-star"] = nested_clips(1200, 900, 10, 100, "star", 3)
    for shape in ("rect", "star"):
        s[f"clip6-120-{shape}"] = nested_clips(800, 600, 6, 20, shape, 4)
    for n, (w, h) in ((200, (1600, 900)), (200, (1024, 768)), (400, (1920, 1080)), (60, (800, 600))):
        s[f"slide-{n}-{w}x{h}"] = slide(w, h, n, n + w)
    s["slide-200-angle120"] = slide(1600, 900, 200, 7, angle=120)
    for size in (8, 12, 20):
        s[f"text-dense-{size}px"] = text_page(1200, 900, size, size)
    s["text-serif-large"] = text_page(2000, 1400, 36, 5, family="Liberation Serif")
    s["text-scripts"] = text_page(900, 700, 14, 6, extra="Bengali: \u0986\u09ae\u09bf \u09ac\u09be\u0982\u09b2\u09be "
                                  "Devanagari: \u0928\u092e\u0938\u094d\u0924\u0947 Greek: \u03b1\u03b2\u03b3")
    for i, kind in enumerate(("linear", "radial", "focal")):
        for j, spread in enumerate(("pad", "reflect", "repeat")):
            s[f"gradient-{kind}-{spread}"] = gradients(1200, 900, kind, spread, 3 * i + j)
    s["gradient-radial-pad-large"] = gradients(4000, 3000, "radial", "pad", 11)
    for count, stroke, closed in ((40, 3, False), (200, 2, False), (60, 20, False), (80, 4, True),
                                  (300, 1, True)):
        s[f"paths-{count}-w{stroke}{'-closed' if closed else ''}"] = paths(1400, 1000, count, count, stroke, closed)
    s["paths-zigzag-tall"] = paths(3000, 3000, 12, 9, 6)
    for seed in (1, 2):
        s[f"patterns-{seed}"] = patterns(1000, 800, seed)
    for layers in (20, 60, 150):
        s[f"overdraw-{layers}"] = overdraw(1200, 1200, layers, layers)
    s["overdraw-60-large"] = overdraw(4000, 4000, 60, 61)
    for size, count in ((1000, 4), (3000, 4), (6000, 3), (8000, 2)):
        s[f"page-rects-{count}-{size}"] = page_rects(size, count)
    for seed, (w, h) in ((1, (800, 600)), (2, (2400, 1600))):
        s[f"images-{seed}"] = images(w, h, seed)
    return s


# ---------------------------------------------------------------------------------------------
# Flat ODF pages

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')

GRADIENT_KINDS = ("linear", "axial", "radial", "ellipsoid", "square", "rectangular")


def odf(kind, width_cm, height_cm, page_fill, shapes, styles="", auto_styles=""):
    """A one-page flat Draw (kind "graphics") or Impress (kind "presentation") document."""
    body = "drawing" if kind == "graphics" else "presentation"
    return f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document {NS} office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.{kind}">
<office:styles>{styles}</office:styles>
<office:automatic-styles>
<style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="{width_cm}cm" fo:page-height="{height_cm}cm"/></style:page-layout>
<style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties draw:background-size="full" {page_fill}/></style:style>
{auto_styles}
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1" draw:style-name="dp1"/></office:master-styles>
<office:body><office:{body}><draw:page draw:name="page1" draw:master-page-name="Default" draw:style-name="dp1">
{shapes}
</draw:page></office:{body}></office:body>
</office:document>
'''


def graphic_styles(r, count, prefix="gr"):
    out = []
    for i in range(count):
        out.append(f'<style:style style:name="{prefix}{i}" style:family="graphic"><style:graphic-properties '
                   f'draw:fill="solid" draw:fill-color="{colour(r)}" draw:opacity="{r.choice(["100%", "70%", "40%"])}" '
                   f'draw:stroke="solid" svg:stroke-color="{colour(r)}" svg:stroke-width="{r.choice(["0cm", "0.05cm", "0.1cm"])}" '
                   f'draw:textarea-horizontal-align="center" draw:textarea-vertical-align="middle"/>'
                   f'<style:text-properties fo:font-size="{r.choice([8, 10, 14])}pt" fo:font-family="Liberation Sans"/>'
                   f'</style:style>')
    return "".join(out)


def mixed_objects(r, n, w, h, styles):
    out = []
    for i in range(n):
        x, y = r.uniform(0, w - 1), r.uniform(0, h - 1)
        sw, sh = r.uniform(0.3, w / 6), r.uniform(0.3, h / 6)
        st = f"gr{r.randrange(styles)}"
        k = i % 5
        if k in (0, 1):
            el = "draw:rect" if k == 0 else "draw:ellipse"
            out.append(f'<{el} draw:style-name="{st}" svg:x="{x:.2f}cm" svg:y="{y:.2f}cm" '
                       f'svg:width="{sw:.2f}cm" svg:height="{sh:.2f}cm"/>')
        elif k == 2:
            out.append(f'<draw:line draw:style-name="{st}" svg:x1="{x:.2f}cm" svg:y1="{y:.2f}cm" '
                       f'svg:x2="{r.uniform(0, w):.2f}cm" svg:y2="{r.uniform(0, h):.2f}cm"/>')
        elif k == 3:
            out.append(f'<draw:custom-shape draw:style-name="{st}" svg:x="{x:.2f}cm" svg:y="{y:.2f}cm" '
                       f'svg:width="{sw:.2f}cm" svg:height="{sh:.2f}cm"><text:p>{r.choice(WORDS)}</text:p>'
                       f'<draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="{r.choice(["star5", "diamond", "hexagon", "smiley", "heart", "round-rectangle"])}"/>'
                       f'</draw:custom-shape>')
        else:
            pts = " ".join(f"{r.randint(0, 1000)},{r.randint(0, 1000)}" for _ in range(r.randint(3, 9)))
            out.append(f'<draw:polygon draw:style-name="{st}" svg:x="{x:.2f}cm" svg:y="{y:.2f}cm" '
                       f'svg:width="{sw:.2f}cm" svg:height="{sh:.2f}cm" svg:viewBox="0 0 1000 1000" '
                       f'draw:points="{pts}"/>')
    return "\n".join(out)


def gradient_style(name, kind, r, steps=0, angle=None, border=0):
    a = angle if angle is not None else r.choice([0, 300, 450, 900, 1350])
    return (f'<draw:gradient draw:name="{name}" draw:style="{kind}" draw:cx="{r.choice([50, 30, 70])}%" '
            f'draw:cy="{r.choice([50, 40, 60])}%" draw:start-color="{colour(r)}" draw:end-color="{colour(r)}" '
            f'draw:start-intensity="100%" draw:end-intensity="100%" draw:angle="{a}" '
            f'draw:border="{border}%" draw:gradient-step-count="{steps}"/>')


def gradient_page(doc_kind, kind, objects, seed, steps=0, as_shape=False, w=28.0, h=21.0, border=0):
    """A page-size gradient of one kind (as the page's background or as a page-size rectangle)
    under many objects."""
    r = random.Random(seed)
    styles = gradient_style("pg", kind, r, steps, border=border)
    auto = graphic_styles(r, 12)
    shapes = mixed_objects(r, objects, w, h, 12)
    if as_shape:
        auto += ('<style:style style:name="bgshape" style:family="graphic"><style:graphic-properties '
                 'draw:fill="gradient" draw:fill-gradient-name="pg" draw:stroke="none"/></style:style>')
        shapes = (f'<draw:rect draw:style-name="bgshape" svg:x="0cm" svg:y="0cm" svg:width="{w}cm" '
                  f'svg:height="{h}cm"/>\n' + shapes)
        fill = 'draw:fill="solid" draw:fill-color="#ffffff"'
    else:
        fill = 'draw:fill="gradient" draw:fill-gradient-name="pg"'
    return odf(doc_kind, w, h, fill, shapes, styles, auto)


def gradient_shapes(doc_kind, seed, w=28.0, h=21.0):
    """One shape of each gradient kind, turned and with borders: the rings and bands of each."""
    r = random.Random(seed)
    styles, auto, shapes = [], [], []
    for i, kind in enumerate(GRADIENT_KINDS):
        styles.append(gradient_style(f"g{i}", kind, r, r.choice([0, 0, 16, 64]), border=r.choice([0, 20])))
        auto.append(f'<style:style style:name="gs{i}" style:family="graphic"><style:graphic-properties '
                    f'draw:fill="gradient" draw:fill-gradient-name="g{i}" draw:stroke="solid" '
                    f'svg:stroke-color="#000000"/></style:style>')
        x, y = (i % 3) * w / 3 + 0.5, (i // 3) * h / 2 + 0.5
        el = "draw:ellipse" if i % 2 else "draw:rect"
        shapes.append(f'<{el} draw:style-name="gs{i}" svg:x="{x:.2f}cm" svg:y="{y:.2f}cm" '
                      f'svg:width="{w / 3 - 1:.2f}cm" svg:height="{h / 2 - 1:.2f}cm"/>')
    return odf(doc_kind, w, h, 'draw:fill="none"', "\n".join(shapes), "".join(styles), "".join(auto))


def bar_chart(doc_kind, bars, seed, w=28.0, h=21.0):
    """A chart of many bars embedded as a chart object with its own table."""
    r = random.Random(seed)
    rows = "".join(f'<table:table-row><table:table-cell office:value-type="string"><text:p>c{i}</text:p>'
                   f'</table:table-cell><table:table-cell office:value-type="float" office:value="{v}">'
                   f'<text:p>{v}</text:p></table:table-cell><table:table-cell office:value-type="float" '
                   f'office:value="{v2}"><text:p>{v2}</text:p></table:table-cell></table:table-row>'
                   for i, v, v2 in ((i, r.randint(1, 100), r.randint(1, 60)) for i in range(bars)))
    chart = f'''<draw:frame svg:x="0.5cm" svg:y="0.5cm" svg:width="{w - 1}cm" svg:height="{h - 1}cm"><draw:object>
<office:document office:mimetype="application/vnd.oasis.opendocument.chart" office:version="1.3">
<office:automatic-styles>
<style:style style:name="ch1" style:family="chart"><style:graphic-properties draw:fill="gradient" draw:fill-gradient-name="cg" draw:stroke="solid"/></style:style>
<style:style style:name="ser1" style:family="chart"><style:graphic-properties draw:fill="solid" draw:fill-color="#4363d8" draw:stroke="solid" svg:stroke-color="#000000"/></style:style>
<style:style style:name="ser2" style:family="chart"><style:graphic-properties draw:fill="solid" draw:fill-color="#e6194b"/></style:style>
</office:automatic-styles>
<office:styles>{gradient_style("cg", "linear", r, 0, angle=300)}</office:styles>
<office:body><office:chart>
<chart:chart svg:width="{w - 1}cm" svg:height="{h - 1}cm" chart:class="chart:bar" chart:style-name="ch1">
<chart:title><text:p>{bars} bars</text:p></chart:title>
<chart:legend chart:legend-position="end"/>
<chart:plot-area table:cell-range-address="local-table.$A$1:.$C${bars + 1}" chart:data-source-has-labels="both">
<chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories table:cell-range-address="local-table.$A$2:.$A${bars + 1}"/></chart:axis>
<chart:axis chart:dimension="y" chart:name="primary-y"><chart:grid chart:class="major"/></chart:axis>
<chart:series chart:style-name="ser1" chart:values-cell-range-address="local-table.$B$2:.$B${bars + 1}" chart:label-cell-address="local-table.$B$1"/>
<chart:series chart:style-name="ser2" chart:values-cell-range-address="local-table.$C$2:.$C${bars + 1}" chart:label-cell-address="local-table.$C$1"/>
</chart:plot-area>
<table:table table:name="local-table">
<table:table-header-columns><table:table-column/></table:table-header-columns>
<table:table-columns><table:table-column table:number-columns-repeated="2"/></table:table-columns>
<table:table-header-rows><table:table-row><table:table-cell><text:p/></table:table-cell>
<table:table-cell office:value-type="string"><text:p>first</text:p></table:table-cell>
<table:table-cell office:value-type="string"><text:p>second</text:p></table:table-cell></table:table-row></table:table-header-rows>
<table:table-rows>{rows}</table:table-rows>
</table:table>
</chart:chart></office:chart></office:body></office:document>
</draw:object></draw:frame>'''
    return odf(doc_kind, w, h, 'draw:fill="solid" draw:fill-color="#ffffff"', chart)


def bars_drawn(doc_kind, bars, seed, w=28.0, h=21.0):
    """Hundreds of bars drawn as rectangles, with a gradient backdrop and axis text."""
    r = random.Random(seed)
    auto = graphic_styles(r, 6)
    bw = (w - 2) / bars
    shapes = []
    for i in range(bars):
        bh = r.uniform(0.5, h - 3)
        shapes.append(f'<draw:rect draw:style-name="gr{i % 6}" svg:x="{1 + i * bw:.3f}cm" '
                      f'svg:y="{h - 1.5 - bh:.3f}cm" svg:width="{bw * 0.8:.3f}cm" svg:height="{bh:.3f}cm"/>')
    return odf(doc_kind, w, h, 'draw:fill="gradient" draw:fill-gradient-name="pg"', "\n".join(shapes),
               gradient_style("pg", "linear", r, 0, angle=0), auto)


def many_shapes(doc_kind, count, seed, w=28.0, h=21.0):
    r = random.Random(seed)
    return odf(doc_kind, w, h, 'draw:fill="solid" draw:fill-color="#f0f0f0"',
               mixed_objects(r, count, w, h, 12), "", graphic_styles(r, 12))


def nested_groups(doc_kind, depth, seed, w=28.0, h=21.0):
    """Groups in groups of shapes with gradient, bitmap-free hatch and text fills: each fill is
    drawn clipped to its shape's outline."""
    r = random.Random(seed)
    styles = [gradient_style(f"ng{i}", GRADIENT_KINDS[i % 6], r, 0) for i in range(6)]
    styles.append('<draw:hatch draw:name="h1" draw:style="triple" draw:color="#203060" '
                  'draw:distance="0.1cm" draw:rotation="300"/>')
    auto = [f'<style:style style:name="ns{i}" style:family="graphic"><style:graphic-properties '
            f'draw:fill="gradient" draw:fill-gradient-name="ng{i}" draw:stroke="solid"/></style:style>'
            for i in range(6)]
    auto.append('<style:style style:name="nh" style:family="graphic"><style:graphic-properties '
                'draw:fill="hatch" draw:fill-hatch-name="h1" draw:fill-hatch-solid="true" '
                'draw:fill-color="#ffffcc"/></style:style>')

    def group(level, x, y, gw, gh):
        if level == depth:
            return ""
        inner = []
        for k in range(4):
            sx, sy = x + (k % 2) * gw / 2, y + (k // 2) * gh / 2
            st = "nh" if (k + level) % 5 == 4 else f"ns{(k + level) % 6}"
            el = ["draw:ellipse", "draw:rect"][k % 2]
            inner.append(f'<{el} draw:style-name="{st}" svg:x="{sx + 0.1:.2f}cm" svg:y="{sy + 0.1:.2f}cm" '
                         f'svg:width="{gw / 2 - 0.2:.2f}cm" svg:height="{gh / 2 - 0.2:.2f}cm"/>')
        inner.append(group(level + 1, x + gw / 4, y + gh / 4, gw / 2, gh / 2))
        return "<draw:g>" + "".join(inner) + "</draw:g>"
    return odf(doc_kind, w, h, 'draw:fill="solid" draw:fill-color="#ffffff"', group(0, 0.5, 0.5, w - 1, h - 1),
               "".join(styles), "".join(auto))


def dense_text(doc_kind, size_pt, seed, w=21.0, h=29.7):
    r = random.Random(seed)
    paras = []
    for _ in range(int(h * 28 / size_pt * 6)):
        paras.append(f'<text:p>{" ".join(r.choice(WORDS) for _ in range(int(w * 12 / size_pt)))}</text:p>')
    auto = (f'<style:style style:name="tx" style:family="graphic"><style:graphic-properties draw:fill="none" '
            f'draw:stroke="none" fo:min-height="1cm" draw:auto-grow-height="false"/>'
            f'<style:paragraph-properties fo:text-align="justify"/>'
            f'<style:text-properties fo:font-size="{size_pt}pt" fo:font-family="Liberation Serif"/></style:style>'
            f'<style:style style:name="tx2" style:family="graphic"><style:graphic-properties draw:fill="solid" '
            f'draw:fill-color="#ffeecc" draw:stroke="solid"/>'
            f'<style:text-properties fo:font-size="{size_pt * 2}pt" fo:font-weight="bold" fo:color="#990000" '
            f'fo:font-family="Liberation Sans"/></style:style>')
    frame = (f'<draw:frame draw:style-name="tx" svg:x="0.5cm" svg:y="0.5cm" svg:width="{w - 1}cm" '
             f'svg:height="{h - 1}cm"><draw:text-box>{"".join(paras)}</draw:text-box></draw:frame>')
    turned = "".join(f'<draw:frame draw:style-name="tx2" svg:width="8cm" svg:height="1.5cm" '
                     f'draw:transform="rotate({a / 10:.2f}) translate({w / 2:.1f}cm {h / 2:.1f}cm)">'
                     f'<draw:text-box><text:p>turned {k}</text:p></draw:text-box></draw:frame>'
                     for k, a in enumerate((0.5, 5.2, 10.5, 20.9)))
    return odf(doc_kind, w, h, 'draw:fill="solid" draw:fill-color="#ffffff"', frame + turned, "", auto)


def odf_pages():
    p = {}
    for doc, ext in (("graphics", "fodg"), ("presentation", "fodp")):
        # Impress pages are wide slides with their own seeds, not copies of the Draw pages.
        tag, o, w, h = (("draw", 0, 28.0, 21.0) if doc == "graphics" else ("impress", 1000, 28.0, 15.75))
        for i, kind in enumerate(GRADIENT_KINDS):
            p[f"{tag}-bg-{kind}-200.{ext}"] = gradient_page(doc, kind, 200, o + 10 + i, w=w, h=h)
            p[f"{tag}-rect-{kind}-200.{ext}"] = gradient_page(doc, kind, 200, o + 20 + i, as_shape=True, w=w, h=h)
            p[f"{tag}-bg-{kind}-border.{ext}"] = gradient_page(doc, kind, 50, o + 30 + i, border=30, w=w, h=h)
            if doc == "graphics":
                p[f"{tag}-bg-{kind}-steps64.{ext}"] = gradient_page(doc, kind, 100, o + 40 + i, steps=64)
                p[f"{tag}-bg-{kind}-a3.{ext}"] = gradient_page(doc, kind, 200, o + 50 + i, w=42.0, h=29.7)
        p[f"{tag}-radial-only.{ext}"] = gradient_page(doc, "radial", 0, o + 60, w=w, h=h)
        if doc == "graphics":
            # Small pages of a lone gradient: files of a few dozen KB that still hold hundreds of
            # nested rings.
            p[f"{tag}-square-page-small.{ext}"] = gradient_page(doc, "square", 0, 74, w=4.0, h=3.0)
            p[f"{tag}-rectangular-page-small.{ext}"] = gradient_page(doc, "rectangular", 0, 75, w=4.0, h=3.0)
        p[f"{tag}-ellipsoid-only.{ext}"] = gradient_page(doc, "ellipsoid", 0, o + 61, w=w, h=h)
        p[f"{tag}-gradient-shapes.{ext}"] = gradient_shapes(doc, o + 62, w=w, h=h)
        for bars in (200, 500):
            p[f"{tag}-chart-{bars}.{ext}"] = bar_chart(doc, bars, o + bars, w=w, h=h)
            p[f"{tag}-bars-{bars}.{ext}"] = bars_drawn(doc, bars, o + bars + 1, w=w, h=h)
        for n in (1000, 4000):
            p[f"{tag}-shapes-{n}.{ext}"] = many_shapes(doc, n, o + n, w=w, h=h)
        for depth in (3, 6):
            p[f"{tag}-nested-{depth}.{ext}"] = nested_groups(doc, depth, o + depth, w=w, h=h)
        for size in (6, 10):
            p[f"{tag}-text-{size}pt.{ext}"] = dense_text(doc, size, o + size, w=w if doc == "presentation" else 21.0,
                                                         h=h if doc == "presentation" else 29.7)
    return p


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    svg_dir, odf_dir = sys.argv[1], sys.argv[2]
    os.makedirs(svg_dir, exist_ok=True)
    os.makedirs(odf_dir, exist_ok=True)
    for name, text in svg_scenes().items():
        with open(os.path.join(svg_dir, f"own-{name}.svg"), "w", encoding="utf-8") as f:
            f.write(text)
    for name, text in odf_pages().items():
        with open(os.path.join(odf_dir, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
