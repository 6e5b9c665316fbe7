#!/usr/bin/env python3
"""Writes pages of text in many scripts as SVG, for the two drawing programs to export as metafiles
(`scripts/metafile-drawings.sh text DIR`, then `speed BUILD DIR`): a page for each script, its lines in 12 or 24 sizes, in
Liberation Sans (whose face covers Latin, Greek and Cyrillic; the faces a machine falls back to
cover the rest, or none does), and a phrasebook whose lines mix nine scripts, in each size.

    metafile-text-pages.py SVG_DIR
"""
import os
import sys

SCRIPTS = {
    "arabic": "\u0647\u0630\u0627 \u0646\u0635 \u0639\u0631\u0628\u064a \u0644\u0644\u062a\u062c\u0631\u0628\u0629 \u0641\u064a \u0635\u0641\u062d\u0629 \u0643\u0627\u0645\u0644\u0629",
    "hebrew": "\u05d6\u05d4\u05d5 \u05d8\u05e7\u05e1\u05d8 \u05d1\u05e2\u05d1\u05e8\u05d9\u05ea \u05dc\u05d1\u05d3\u05d9\u05e7\u05ea \u05d4\u05e2\u05de\u05d5\u05d3",
    "greek": "\u0391\u03c5\u03c4\u03cc \u03b5\u03af\u03bd\u03b1\u03b9 \u03b5\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03cc \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf \u03b3\u03b9\u03b1 \u03b4\u03bf\u03ba\u03b9\u03bc\u03ae",
    "russian": "\u042d\u0442\u043e \u0440\u0443\u0441\u0441\u043a\u0438\u0439 \u0442\u0435\u043a\u0441\u0442 \u0434\u043b\u044f \u043f\u0440\u043e\u0432\u0435\u0440\u043a\u0438 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b",
    "thai": "\u0e19\u0e35\u0e48\u0e04\u0e37\u0e2d\u0e02\u0e49\u0e2d\u0e04\u0e27\u0e32\u0e21\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22\u0e2a\u0e33\u0e2b\u0e23\u0e31\u0e1a\u0e01\u0e32\u0e23\u0e17\u0e14\u0e2a\u0e2d\u0e1a",
    "chinese": "\u8fd9\u662f\u7528\u4e8e\u6d4b\u8bd5\u9875\u9762\u7684\u4e2d\u6587\u6587\u672c",
    "hindi": "\u092f\u0939 \u0939\u093f\u0928\u094d\u0926\u0940 \u092e\u0947\u0902 \u092a\u0930\u0940\u0915\u094d\u0937\u0923 \u0915\u0947 \u0932\u093f\u090f \u092a\u093e\u0920 \u0939\u0948",
    "tamil": "\u0b87\u0ba4\u0bc1 \u0b9a\u0bcb\u0ba4\u0ba9\u0bc8\u0b95\u0bcd\u0b95\u0bbe\u0ba9 \u0ba4\u0bae\u0bbf\u0bb4\u0bcd \u0b89\u0bb0\u0bc8",
}
PHRASE = ("Hello \u00b7 " + " \u00b7 ".join(t.split(" ")[0] for t in SCRIPTS.values()))


def page(lines):
    body = []
    y = 40
    for size, text in lines:
        y += size * 1.4
        body.append(f'<text x="40" y="{y:.0f}" font-family="Liberation Sans" font-size="{size}">{text}</text>')
    height = max(1123, int(y + 40))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="794" height="{height}" viewBox="0 0 794 {height}">\n'
            + "\n".join(body) + "\n</svg>\n")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for sizes, name in ((range(12, 24), "12"), (range(8, 32), "24")):
        for script, text in SCRIPTS.items():
            with open(os.path.join(out, f"text-{script}-{name}-sizes.svg"), "w", encoding="utf-8") as f:
                f.write(page([(s, text) for s in sizes]))
        with open(os.path.join(out, f"text-phrasebook-{name}-sizes.svg"), "w", encoding="utf-8") as f:
            f.write(page([(s, PHRASE) for s in sizes]))


if __name__ == "__main__":
    main()
