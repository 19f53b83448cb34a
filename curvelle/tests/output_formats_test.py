#!/usr/bin/python3
"""PDF and DXF output of the built curvelle, checked against its SVG output.

PDF pages are rendered with pdftoppm and the SVG of the same trace with
rsvg-convert at the same size; their pixels must agree up to anti-aliasing,
and qpdf must accept every document. DXF drawings are read back with ezdxf:
its audit, one closed entity per SVG subpath, spline control points equal to
the SVG's Bezier points, one layer per colour, flattened curves within 0.05
pixel.

Usage: output_formats_test.py CURVELLE [unittest arguments]
"""

import math
import os
import re
import subprocess
import sys
import tempfile
import unittest

import ezdxf

CURVELLE = None
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples",
                      "sample.png")

# Fixtures drawn with ImageMagick: nested holes, a page of text, flat colours.
FIXTURES = {
    "holes": ["-size", "200x200", "xc:white",
              "-fill", "black", "-draw", "circle 100,100 100,8",
              "-fill", "white", "-draw", "circle 100,100 100,30",
              "-fill", "black", "-draw", "rectangle 55,55 145,145",
              "-fill", "white", "-draw", "circle 100,100 100,70",
              "-fill", "black", "-draw", "rectangle 93,93 107,107"],
    "text": ["-size", "640x240", "xc:white", "-font", "DejaVu-Serif", "-pointsize", "40",
             "-fill", "black",
             "-annotate", "+20+60", "Bitmaps become curves: 8 @ %",
             "-annotate", "+20+130", "QUICK brown fox, jumps over",
             "-annotate", "+20+200", "the lazy dog (0-9) & more."],
    "colors": ["-size", "160x120", "xc:white",
               "-fill", "red", "-draw", "rectangle 10,10 80,80",
               "-fill", "blue", "-draw", "circle 110,70 110,30",
               "-fill", "black", "-draw", "rectangle 30,90 150,110",
               "-fill", "#00a000", "-draw", "polygon 90,5 150,5 120,40",
               "-fill", "white", "-draw", "circle 45,45 45,30"],
}

# Path data of the SVG writer: commands and numbers (a "z" follows its number).
TOKEN = re.compile(r"[MmlcLz]|-?\d+\.\d+")
GROUP = re.compile(r'<g transform="[^"]*"\nfill="#([0-9a-f]{6})"[^>]*>(.*?)</g>', re.S)
PATH_DATA = re.compile(r'\bd="([^"]*)"')

# Each relative SVG number is rounded to 0.005 units of a tenth of a pixel.
SVG_STEP_ERROR = 0.0005
DXF_PRECISION = 2e-6
COLOUR_INSET_REACH = 1.0
FLATTEN_TOLERANCE = 0.05


def run(args, **kw):
    return subprocess.run([CURVELLE] + args, capture_output=True, **kw)


def read_ppm(data):
    """Width, height and RGB bytes of a binary PPM."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def rgb_pixels(png):
    out = subprocess.run(["convert", png, "-background", "white", "-flatten", "ppm:-"],
                         capture_output=True, check=True).stdout
    return read_ppm(out)


def svg_subpaths(svg):
    """Per colour group of the document: (colour, [subpath points in pixels])."""
    groups = []
    for color, body in GROUP.findall(svg):
        subpaths = []
        for data in PATH_DATA.findall(body):
            cur = (0.0, 0.0)
            steps = 0  # rounded offsets summed into cur since the last absolute move
            cmd = None
            nums = []
            for tok in TOKEN.findall(data):
                if tok in "Mmlcz":
                    cmd = tok if tok != "z" else cmd
                    continue
                nums.append(float(tok) / 10)
                need = 6 if cmd == "c" else 2
                if len(nums) < need:
                    continue
                pts = [(nums[i], nums[i + 1]) for i in range(0, need, 2)]
                nums = []
                if cmd == "M":
                    cur = pts[0]
                    steps = 1
                    subpaths.append({"start": cur, "segs": [], "steps": steps})
                    continue
                steps += 1
                base = cur
                pts = [(base[0] + x, base[1] + y) for x, y in pts]
                if cmd == "m":
                    subpaths.append({"start": pts[0], "segs": [], "steps": steps})
                else:
                    subpaths[-1]["segs"].append((cmd, pts))
                cur = pts[-1]
        groups.append((int(color, 16), subpaths))
    return groups


def expected_points(sub):
    """The DXF points of a subpath: spline control points, or polyline vertices."""
    if any(cmd == "c" for cmd, _ in sub["segs"]):
        pts = [sub["start"]]
        for cmd, seg in sub["segs"]:
            if cmd == "c":
                pts.extend(seg)
            else:
                a, b = pts[-1], seg[0]
                pts.extend([(a[0] + (b[0] - a[0]) / 3, a[1] + (b[1] - a[1]) / 3),
                            (a[0] + (b[0] - a[0]) * 2 / 3, a[1] + (b[1] - a[1]) * 2 / 3), b])
        return "SPLINE", pts
    pts = [sub["start"]] + [seg[0] for _, seg in sub["segs"]]
    return "LWPOLYLINE", pts[:-1]


def entity_points(e):
    if e.dxftype() == "SPLINE":
        return [(p[0], p[1]) for p in e.control_points]
    return [(p[0], p[1]) for p in e.get_points("xy")]


def bezier(p, t):
    s = 1 - t
    a, b, c, d = s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t
    return (a * p[0][0] + b * p[1][0] + c * p[2][0] + d * p[3][0],
            a * p[0][1] + b * p[1][1] + c * p[2][1] + d * p[3][1])


def segment_distance(q, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    len2 = dx * dx + dy * dy
    u = 0.0 if len2 == 0 else max(0.0, min(1.0, ((q[0] - a[0]) * dx + (q[1] - a[1]) * dy) / len2))
    return math.hypot(q[0] - a[0] - u * dx, q[1] - a[1] - u * dy)


def distance_to_curve(q, piece):
    """Distance from q to the cubic: nearest of coarse samples, then refined."""
    t = min((math.dist(q, bezier(piece, i / 100)), i / 100) for i in range(101))[1]
    span = 0.01
    for _ in range(30):
        t = min((math.dist(q, bezier(piece, u)), u)
                for u in (max(0.0, t - span), t, min(1.0, t + span)))[1]
        span /= 2
    return math.dist(q, bezier(piece, t))


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        for name, args in FIXTURES.items():
            subprocess.run(["convert"] + args + [cls.path(name + ".png")], check=True)
        subprocess.run(["cp", SAMPLE, cls.path("sample.png")], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def trace(self, image, out, *flags):
        r = run(list(flags) + ["-o", self.path(out), self.path(image)])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return self.path(out)

    # Table: image, options, largest share of pixels that may differ.
    PDF_CASES = [
        ("holes.png", [], 0.002),
        ("text.png", [], 0.004),
        ("sample.png", [], 0.004),
        ("colors.png", ["-C"], 0.01),
        ("sample.png", ["-C"], 0.01),
        ("sample.png", ["-u", "2"], 0.004),
    ]

    def test_pdf_pages_match_the_svg_documents(self):
        for image, flags, limit in self.PDF_CASES:
            with self.subTest(image=image, flags=flags):
                stem = image[:-4] + "".join(flags)
                svg = self.trace(image, stem + ".svg", *flags)
                pdf = self.trace(image, stem + ".pdf", *flags)
                check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertIn("No syntax or stream encoding errors", check.stdout)

                subprocess.run(["pdftoppm", "-r", "72", "-png", "-singlefile", pdf,
                                self.path(stem + "-pdf")], check=True)
                subprocess.run(["rsvg-convert", "-b", "white", "-o",
                                self.path(stem + "-svg.png"), svg], check=True)
                w1, h1, a = rgb_pixels(self.path(stem + "-pdf.png"))
                w2, h2, b = rgb_pixels(self.path(stem + "-svg.png"))
                self.assertEqual((w1, h1), (w2, h2))
                # A pixel differs when a channel is off by more than the
                # anti-aliased fringe of the two renderers can explain.
                differ = sum(1 for i in range(0, len(a), 3)
                             if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 100)
                self.assertLess(differ / (w1 * h1), limit, f"{differ} of {w1 * h1} pixels differ")
                if os.environ.get("SHOW_SHARES"):
                    print(f"{stem}: {differ} of {w1 * h1} pixels differ", file=sys.stderr)

    def test_pdf_to_standard_output_equals_the_file(self):
        pdf = self.trace("holes.png", "same.pdf")
        r = run(["-f", "pdf", "-o", "-", self.path("holes.png")])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(pdf, "rb") as f:
            self.assertEqual(r.stdout, f.read())
        self.assertTrue(r.stdout.startswith(b"%PDF-1.4\n"))

    def read_dxf(self, path):
        doc = ezdxf.readfile(path)
        auditor = doc.audit()
        self.assertEqual([str(e.message) for e in auditor.errors], [])
        # dxflib leaves the owner handles of its standard objects unset;
        # ezdxf repairs those and must find nothing else.
        other = [str(f.message) for f in auditor.fixes if "owner handle" not in str(f.message)]
        self.assertEqual(other, [])
        return doc

    DXF_CASES = [("holes.png", []), ("text.png", []), ("sample.png", ["-n", "-a", "0"]),
                 ("colors.png", ["-C"]), ("sample.png", ["-C"])]

    def test_dxf_entities_match_the_svg_paths(self):
        for image, flags in self.DXF_CASES:
            with self.subTest(image=image, flags=flags):
                stem = image[:-4] + "".join(flags)
                with open(self.trace(image, stem + ".svg", *flags)) as f:
                    groups = svg_subpaths(f.read())
                doc = self.read_dxf(self.trace(image, stem + ".dxf", *flags))
                entities = list(doc.modelspace())
                # Colour documents with a stroke inset their outlines by a
                # quarter pixel (a miter reaches four times that); the
                # drawing, with no stroke, keeps the traced edge.
                inset = COLOUR_INSET_REACH if "-C" in flags else 0
                expected = [(color, sub) for color, subs in groups for sub in subs]
                self.assertGreater(len(expected), 0)
                self.assertEqual(len(entities), len(expected))

                colors = {color for color, _ in groups}
                layers = {l.dxf.name for l in doc.layers} - {"0", "Defpoints"}
                self.assertEqual(layers, {f"{c:06x}" for c in colors})
                for c in colors:
                    self.assertEqual(doc.layers.get(f"{c:06x}").dxf.true_color, c)

                moved = []
                for e, (color, sub) in zip(entities, expected):
                    kind, pts = expected_points(sub)
                    self.assertEqual(e.dxftype(), kind)
                    self.assertTrue(e.closed)
                    self.assertEqual(e.dxf.layer, f"{color:06x}")
                    got = entity_points(e)
                    self.assertEqual(len(got), len(pts))
                    if kind == "SPLINE":
                        self.assertEqual(e.dxf.degree, 3)
                        pieces = (len(got) - 1) // 3
                        knots = [0] * 4 + [k for k in range(1, pieces) for _ in range(3)]
                        self.assertEqual(list(e.knots), knots + [pieces] * 4)
                    for k, (p, q) in enumerate(zip(got, pts)):
                        tol = DXF_PRECISION + SVG_STEP_ERROR * (sub["steps"] + k + 1) + inset
                        self.assertLess(math.dist(p, q), tol, f"point {k} of {kind}")
                        moved.append(math.dist(p, q))
                if inset:
                    self.assertGreater(sum(moved) / len(moved), 0.15)

    def test_flattened_polylines_stay_within_tolerance(self):
        # Upscaled tracing writes its document by the same settings.
        for image, flags in [("holes.png", []), ("text.png", []), ("sample.png", []),
                             ("holes.png", ["-u", "2"])]:
            with self.subTest(image=image, flags=flags):
                stem = image[:-4] + "".join(flags)
                curves = list(self.read_dxf(self.trace(image, stem + "-c.dxf", *flags))
                              .modelspace())
                flat = list(self.read_dxf(self.trace(image, stem + "-f.dxf", "-F", *flags))
                            .modelspace())
                self.assertEqual(len(curves), len(flat))
                self.assertTrue(all(e.dxftype() == "LWPOLYLINE" and e.closed for e in flat))
                for c, f in zip(curves, flat):
                    self.check_flattened(c, f)

    def check_flattened(self, curve, flat):
        verts = entity_points(flat)
        if curve.dxftype() == "LWPOLYLINE":
            self.assertEqual(verts, entity_points(curve))
            return
        ctrl = entity_points(curve)
        verts.append(verts[0])
        at = 0
        for j in range(0, len(ctrl) - 1, 3):
            piece = ctrl[j:j + 4]
            # The polyline passes through the end of every piece.
            end = at + 1
            while math.dist(verts[end], piece[3]) > 1e-5:
                end += 1
            chords = verts[at:end + 1]
            for v in chords[1:-1]:  # inner vertices lie on the curve
                self.assertLess(distance_to_curve(v, piece), 1e-4)
            for t in range(41):
                q = bezier(piece, t / 40)
                d = min(segment_distance(q, chords[i], chords[i + 1])
                        for i in range(len(chords) - 1))
                self.assertLessEqual(d, FLATTEN_TOLERANCE + 1e-5)
            at = end
        self.assertEqual(at, len(verts) - 1)


class Command(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.png = os.path.join(self.dir, "in.png")
        subprocess.run(["convert"] + FIXTURES["holes"] + [self.png], check=True)

    def tearDown(self):
        self.tmp.cleanup()

    def test_format_by_option_or_output_extension(self):
        # (flags, file expected, its first bytes)
        cases = [
            (["-f", "pdf"], "in.pdf", b"%PDF-1.4"),
            (["-f", "dxf"], "in.dxf", b"999\ndxflib"),
            (["-f", "svg"], "in.svg", b"<?xml"),
            ([], "in.svg", b"<?xml"),
            (["-o", "OUT.PDF"], "OUT.PDF", b"%PDF-1.4"),
            (["-o", "x.dxf"], "x.dxf", b"999\ndxflib"),
            (["-o", "x.txt"], "x.txt", b"<?xml"),
            (["-f", "pdf", "-o", "forced.svg"], "forced.svg", b"%PDF-1.4"),
            (["-C", "--format", "dxf"], "in.dxf", b"999\ndxflib"),
        ]
        for flags, name, head in cases:
            with self.subTest(flags=flags):
                flags = [os.path.join(self.dir, f) if f.endswith(("PDF", ".dxf", ".txt", ".svg"))
                         else f for f in flags]
                r = run(flags + [self.png])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                with open(os.path.join(self.dir, name), "rb") as f:
                    self.assertEqual(f.read(len(head)), head)
                os.remove(os.path.join(self.dir, name))

    def test_unknown_format_fails_before_writing(self):
        for lang in ["C", "ja_JP"]:
            with self.subTest(lang=lang):
                env = dict(os.environ, LANG=lang, LC_ALL="")
                r = run(["-f", "eps", self.png], env=env)
                self.assertEqual(r.returncode, 1)
                self.assertIn('Error: unsupported backend: "eps"', r.stderr.decode())
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.png"])

    def test_unwritable_output_leaves_nothing(self):
        for fmt in ["pdf", "dxf"]:
            with self.subTest(fmt=fmt):
                target = os.path.join(self.dir, "missing", "x." + fmt)
                r = run(["-o", target, self.png])
                self.assertEqual(r.returncode, 1)
                self.assertIn(target, r.stderr.decode())
                self.assertFalse(os.path.exists(os.path.dirname(target)))

    def test_help_names_the_options_in_both_languages(self):
        texts = {"C": ["-f,--format", "output format: svg, pdf or dxf", "-F,--flatten"],
                 "ja": ["出力形式: svg、pdf、dxf", "スプラインを読めないカッター向け"]}
        for lang, wanted in texts.items():
            with self.subTest(lang=lang):
                r = run(["--help"], env=dict(os.environ, LANG=lang, LC_ALL=""))
                self.assertEqual(r.returncode, 0)
                for text in wanted:
                    self.assertIn(text, r.stdout.decode())


if __name__ == "__main__":
    CURVELLE = sys.argv.pop(1)
    unittest.main()
