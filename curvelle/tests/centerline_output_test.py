#!/usr/bin/python3
"""Centre-line mode (-c) of the built curvelle, through its output forms.

Line art drawn with ImageMagick is traced into strokes: the SVG rendered by
rsvg-convert at the image's size covers nearly the same pixels as the input,
the PDF rendered by pdftoppm covers the same pixels as the SVG, and the DXF
passes ezdxf's audit with one open entity per open stroke and a closed one per
loop, without widths.

Usage: centerline_output_test.py CURVELLE [unittest arguments]
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import ezdxf

CURVELLE = None

# Round-capped pen strokes of several widths: lines, a T and an X junction,
# a polyline with corners, a circle and an arc.
LINE_ART = ["-size", "320x240", "xc:white", "-fill", "none", "-stroke", "black",
            "-draw", "stroke-linecap round stroke-linejoin round "
            "stroke-width 3 line 20,20 300,40 "
            "stroke-width 6 line 40,60 40,220 line 40,140 140,140 "
            "stroke-width 9 polyline 170,220 200,80 250,200 290,90 "
            "stroke-width 4 circle 110,90 110,60 "
            "stroke-width 5 line 180,60 300,60 line 240,30 240,75 "
            "stroke-width 2 line 60,180 120,230 line 60,230 120,180"]

WIDTH_GROUP = re.compile(r'<g stroke-width="([0-9.]+)">(.*?)</g>', re.S)


def run(args, **kw):
    return subprocess.run([CURVELLE] + args, capture_output=True, **kw)


def dark_pixels(png):
    """Width, height and the set of indices of pixels darker than mid-grey."""
    out = subprocess.run(["convert", png, "-background", "white", "-flatten", "-colorspace",
                          "gray", "-depth", "8", "gray:-"], capture_output=True, check=True)
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True,
                          check=True, text=True).stdout.split()
    data = out.stdout
    return int(size[0]), int(size[1]), {i for i, v in enumerate(data) if v < 128}


class Centerline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        cls.art = cls.path("art.png")
        subprocess.run(["convert"] + LINE_ART + [cls.art], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def trace(self, out, *flags):
        r = run(["-c"] + list(flags) + ["-o", self.path(out), self.art])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return self.path(out)

    def render_svg(self, svg):
        png = svg + ".png"
        subprocess.run(["rsvg-convert", "-b", "white", "-o", png, svg], check=True)
        return png

    def test_svg_strokes_cover_the_drawn_lines(self):
        svg = self.trace("art.svg")
        with open(svg) as f:
            doc = f.read()
        self.assertIn('fill="none"', doc)
        self.assertIn('stroke-linecap="round" stroke-linejoin="round"', doc)
        self.assertNotIn("fill=\"#", doc)
        widths = sorted(float(w) / 10 for w, _ in WIDTH_GROUP.findall(doc))
        self.assertEqual(widths, sorted(set(widths)))  # one group per width
        self.assertGreaterEqual(len(widths), 4)
        w1, h1, drawn = dark_pixels(self.art)
        w2, h2, traced = dark_pixels(self.render_svg(svg))
        self.assertEqual((w1, h1), (w2, h2))
        differ = len(drawn ^ traced)
        if os.environ.get("SHOW_SHARES"):
            print(f"svg: {differ} of {len(drawn)} dark pixels differ", file=sys.stderr)
        self.assertLess(differ / len(drawn), 0.05, f"{differ} of {len(drawn)} dark pixels differ")

    def test_pdf_page_matches_the_svg_document(self):
        svg = self.trace("same.svg")
        pdf = self.trace("same.pdf")
        subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", pdf,
                        self.path("same-pdf")], check=True)
        _, _, from_svg = dark_pixels(self.render_svg(svg))
        _, _, from_pdf = dark_pixels(self.path("same-pdf.png"))
        differ = len(from_svg ^ from_pdf)
        if os.environ.get("SHOW_SHARES"):
            print(f"pdf: {differ} of {len(from_svg)} dark pixels differ", file=sys.stderr)
        self.assertLess(differ / len(from_svg), 0.02)

    def strokes_of_svg(self, svg):
        """(open, closed) counts of the SVG's strokes."""
        with open(svg) as f:
            data = re.findall(r'\bd="([^"]*)"', f.read())
        closed = sum(1 for d in data if d.rstrip().endswith("z"))
        return len(data) - closed, closed

    def test_dxf_has_open_and_closed_entities_without_widths(self):
        opened, closed = self.strokes_of_svg(self.trace("dxf.svg"))
        self.assertGreaterEqual(closed, 1)  # the circle
        # Upscaled tracing writes its document by the same settings.
        for flags, kind in [([], "SPLINE"), (["-F"], "LWPOLYLINE"),
                            (["-F", "-u", "2"], "LWPOLYLINE")]:
            with self.subTest(flags=flags):
                dxf = self.trace("art" + "".join(flags) + ".dxf", *flags)
                doc = ezdxf.readfile(dxf)
                auditor = doc.audit()
                self.assertEqual([str(e.message) for e in auditor.errors], [])
                entities = list(doc.modelspace())
                self.assertTrue(all(e.dxftype() == kind for e in entities))
                shut = [e.closed for e in entities]
                self.assertEqual((shut.count(False), shut.count(True)), (opened, closed))
                self.assertEqual(len({e.dxf.layer for e in entities}), 1)
                for e in entities:
                    self.assertFalse(e.dxf.hasattr("lineweight") and e.dxf.lineweight > 0)
                    if kind == "LWPOLYLINE":
                        self.assertEqual(e.dxf.const_width, 0)

    def test_fixed_stroke_width_gives_one_group(self):
        svg = self.trace("fixed.svg", "--stroke-width", "2.5")
        with open(svg) as f:
            self.assertEqual([w for w, _ in WIDTH_GROUP.findall(f.read())], ["25.00"])

    def test_refused_options_write_nothing(self):
        for flags in [["-C"], ["--stroke-width", "-1"], ["--stroke-width", "nan"]]:
            with self.subTest(flags=flags):
                out = self.path("refused.svg")
                r = run(["-c"] + flags + ["-o", out, self.art])
                self.assertEqual(r.returncode, 1)
                self.assertIn("Error:", r.stderr.decode())
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    CURVELLE = sys.argv.pop(1)
    unittest.main()
