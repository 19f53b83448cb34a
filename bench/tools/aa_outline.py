#!/usr/bin/python3
"""Anti-aliased inputs with known outlines, and the outline error of a trace.

  aa_outline.py glyphs <font> <dir>        g-NN-true.svg (true outline) and g-NN.png (8-bit
                                           grey, anti-aliased) for 62 glyphs at a 64 px em
  aa_outline.py page <font> <svg> <png>    a 300-dpi A4 page of 12-point text, the same way
  aa_outline.py error <true.svg> <traced.svg> [tile ...]
  aa_outline.py errors                     the same for each line "true.svg traced.svg [tile ...]"
                                           of standard input, one result per line
                                           the painted area that differs from the true outline,
                                           as a fraction of the true area, both drawn by
                                           rsvg-convert at 8x; a tile "x,y,w,h" limits the
                                           comparison to that part of the page (summed over tiles)

The outlines come straight from the font's glyph table, so the true shape and the
anti-aliased image share one vector source (no hinting differences). The traced
document's half-pixel stroke is left out: it is drawn around every shape alike.
"""
import re
import subprocess
import sys


GLYPHS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
ZOOM = 8


def outline(font, char, scale, x, y):
    """SVG path data of char with its origin at (x, y) pixels, y down."""
    from fontTools.pens.svgPathPen import SVGPathPen
    from fontTools.pens.transformPen import TransformPen

    glyph_set = font.getGlyphSet()
    name = font.getBestCmap()[ord(char)]
    pen = SVGPathPen(glyph_set)
    glyph_set[name].draw(TransformPen(pen, (scale, 0, 0, -scale, x, y)))
    return pen.getCommands(), glyph_set[name].width * scale


def document(width, height, paths):
    body = "".join(f'<path d="{d}"/>\n' for d in paths if d)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n<g fill="#000000">\n{body}</g>\n</svg>\n')


def anti_aliased(svg_path, png_path):
    """Coverage-weighted grey on white, 8-bit, as a renderer would write it."""
    rendered = subprocess.run(["rsvg-convert", "-b", "white", svg_path], check=True,
                              capture_output=True).stdout
    subprocess.run(["convert", "-", "-type", "Grayscale", "-depth", "8", "PNG:" + png_path],
                   input=rendered, check=True)


def load_font(path):
    from fontTools.ttLib import TTFont

    return TTFont(path)


def glyphs(font_path, out):
    font = load_font(font_path)
    scale = 64 / font["head"].unitsPerEm
    for i, char in enumerate(GLYPHS):
        # Fractional offsets that differ per glyph: edges fall anywhere inside pixels.
        fx, fy = (i * 0.37) % 1, (i * 0.61) % 1
        _, advance = outline(font, char, scale, 0, 0)
        d, _ = outline(font, char, scale, round((96 - advance) / 2) + fx, 72 + fy)
        name = f"{out}/g-{i:02d}"
        with open(name + "-true.svg", "w") as f:
            f.write(document(96, 96, [d]))
        anti_aliased(name + "-true.svg", name + ".png")


def page(font_path, svg_out, png_out):
    font = load_font(font_path)
    width, height, margin = 2480, 3508, 236
    em = 12 / 72 * 300  # 12 points at 300 dpi
    scale = em / font["head"].unitsPerEm
    words = ("the quick brown fox jumps over a lazy dog while seven wizards quietly hex "
             "jumbled boxes of pale gravy Hamburg Zurich Oslo 1234567890").split()
    paths = []
    y, k = margin + em, 0
    while y < height - margin:
        x = margin + 0.3 * (k % 3)
        while True:
            word = words[k % len(words)]
            k += 1
            advances = [outline(font, c, scale, 0, 0)[1] for c in word]
            if x + sum(advances) > width - margin:
                break
            for c, adv in zip(word, advances):
                paths.append(outline(font, c, scale, x, y)[0])
                x += adv
            x += em / 3
        y += em * 1.25 + 0.17
    with open(svg_out, "w") as f:
        f.write(document(width, height, paths))
    anti_aliased(svg_out, png_out)


def alpha_mask(svg_text):
    """One byte per pixel (1 painted, 0 not) of svg_text drawn by rsvg-convert."""
    png = subprocess.run(["rsvg-convert"], input=svg_text.encode(), check=True,
                         capture_output=True).stdout
    alpha = subprocess.run(["convert", "-", "-alpha", "extract", "-depth", "8", "gray:-"],
                           input=png, check=True, capture_output=True).stdout
    return alpha.translate(bytes(1 if v >= 128 else 0 for v in range(256)))


SIZE = re.compile(r'<svg([^>]*?)\swidth="[^"]*"\s+height="[^"]*"\s+viewBox="[^"]*"', re.S)


def framed(svg_text, x, y, w, h):
    """svg_text showing only the page region (x, y, w, h), drawn at ZOOM times."""
    head = f'<svg\\1 width="{w * ZOOM}" height="{h * ZOOM}" viewBox="{x} {y} {w} {h}"'
    out, n = SIZE.subn(head, svg_text, count=1)
    if n != 1:
        sys.exit("no size attributes found")
    return out


def error(true_svg, traced_svg, tiles):
    print(f"{outline_error(true_svg, traced_svg, tiles):.5f}")


_truths = {}


def outline_error(true_svg, traced_svg, tiles):
    with open(true_svg) as f:
        truth = f.read()
    with open(traced_svg) as f:
        traced = f.read().replace('stroke="#000000"', 'stroke="none"', 1)
    if not tiles:
        m = re.search(r'viewBox="0 0 ([0-9.]+) ([0-9.]+)"', truth)
        tiles = [f"0,0,{m.group(1)},{m.group(2)}"]
    wrong = area = 0
    for tile in tiles:
        x, y, w, h = (float(v) for v in tile.split(","))
        key = (true_svg, tile)
        if key not in _truths:
            _truths[key] = alpha_mask(framed(truth, x, y, w, h))
        a = _truths[key]
        b = alpha_mask(framed(traced, x, y, w, h))
        if len(a) != len(b):
            sys.exit("renderings differ in size")
        area += a.count(1)
        wrong += (int.from_bytes(a, "big") ^ int.from_bytes(b, "big")).bit_count()
    return wrong / area


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "glyphs":
        glyphs(*args)
    elif cmd == "page":
        page(*args)
    elif cmd == "errors":
        for line in sys.stdin:
            if line.strip():
                fields = line.split()
                print(f"{outline_error(fields[0], fields[1], fields[2:]):.5f}", flush=True)
    elif cmd == "error":
        error(args[0], args[1], args[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
