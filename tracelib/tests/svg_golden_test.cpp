// Whole documents: hand-built trees whose numbers are known exactly, and
// small real traces.
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "render_fixtures.h"
#include "test_bitmaps.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

using testing::holeAndIsland;
using testing::noPaths;
using testing::oneSquare;

// Traces the text rows with the default settings (a null config) and returns the resulting path
// tree. A reported trace error fails the test without stopping it, and whatever paths came back
// are still returned.
PathList traced(std::initializer_list<std::string_view> rows) {
  TraceResult r = Trace(testing::bitmapFromRows(rows), nullptr);
  EXPECT_FALSE(r.Err);
  // Moves the list out of the result, which ends with this call.
  return std::move(r.Paths);
}

// A frame whose hole holds two squares, and a bar below it; 10 x 8.
PathList tracedFrame() {
  // Ten columns by eight rows, with '#' marking black pixels; the empty last column keeps the
  // frame's right edge at x 9. TracedDebug shows the rows run top to bottom: the frame spans y 2
  // to 8 (20 to 80 in tenths) and the bar in the last row spans y 0 to 1.
  return traced({
      "#########.",
      "#.......#.",
      "#.##.##.#.",
      "#.##.##.#.",
      "#.......#.",
      "#########.",
      "..........",
      "...####...",
  });
}

// A 4 x 4 square in the middle of a 10 x 8 bitmap.
PathList tracedSquare() {
  // The square covers columns 3 to 6 and rows 2 to 5, which is x 3 to 7 and y 2 to 6 once flipped.
  // TracedSquare expects it as one closed loop of four curves starting at (30, 40) in tenths.
  return traced({
      "..........",
      "..........",
      "...####...",
      "...####...",
      "...####...",
      "...####...",
      "..........",
      "..........",
  });
}

// A frame whose hole holds a square; 10 x 8.
PathList tracedHoleAndIsland() {
  // The outer frame traces to straight lines, while its 8 x 6 hole and the 4 x 4 island inside
  // come out curved, as TracedHoleAndIsland and TracedOpaque expect.
  return traced({
      "##########",
      "#........#",
      "#..####..#",
      "#..####..#",
      "#..####..#",
      "#..####..#",
      "#........#",
      "##########",
  });
}

// An all-white bitmap of the same size, so the trace yields no paths and grouping 1 writes an
// empty body.
PathList tracedBlank() {
  return traced({"..........", "..........", "..........", "..........",  //
                 "..........", "..........", "..........", ".........."});
}

// Every tree is rendered for a 10 x 8 bitmap.
const std::string header = R"svg(<?xml version="1.0" standalone="no"?>
<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 20010904//EN"
 "http://www.w3.org/TR/2001/REC-SVG-20010904/DTD/svg10.dtd">
<svg version="1.0" xmlns="http://www.w3.org/2000/svg"
 width="10px" height="8px" viewBox="0 0 10.000000 8.000000"
 preserveAspectRatio="xMidYMid meet">
<metadata>
Traced by curvelle v1.0.1, written by Ilse Varga and Tomo Achterberg, 2026
</metadata>
<g transform="translate(0.000000,8.000000) scale(0.100000,-0.100000)"
fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round">
)svg";
// Each expected document is the header, then the case's body, then this footer closing the group
// and the svg element. The header's size, viewBox and flipping transform with scale 0.1 are fixed
// for the 10 x 8 render, so path data is in tenths of a pixel.
const std::string footer = "</g>\n</svg>\n";

// One golden row: the tree to render, three render settings and the exact text expected between
// header and footer.
struct GoldenCase {
  const char* name;
  // A builder rather than a tree, so each run renders a freshly made PathList.
  PathList (*tree)();
  // Copied to RenderConf.Grouping. In the cases, 0 joins every outline into one path element, with
  // later outlines starting with an absolute M. 1 gives each outline its own element, with its
  // holes as relative m subpaths. 2 wraps each outline and its children in nested g elements. With
  // no paths, 0 still writes an empty path element while 1 and 2 write nothing.
  int grouping;
  // When set, each element carries its own fill and stroke attributes, and holes become separate
  // white elements instead of subpaths.
  bool opaque;
  // When set, the raw pixel outlines are written as straight lines instead of curves, so the
  // island that the curve output shows round comes out as a square.
  bool debug;
  const char* body;  // between the group's attribute line and the footer
};

// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// Each row's name must be unique and made of letters and digits, since the instantiation below
// uses it as the test name.
const GoldenCase goldenCases[] = {
    {"EmptyGrouping0", noPaths, 0, false, false,
     R"svg(<path d=""/>
)svg"},
    {"EmptyGrouping1", noPaths, 1, false, false, ""},
    {"EmptyGrouping2", noPaths, 2, false, false, ""},
    {"OneSquare", oneSquare, 1, false, false,
     R"svg(<path d="M10.00 20.00 l0.00 -10.00 10.00 0.00 10.00 0.00 0.00 10.00 0.00
10.00 -10.00 0.00 -10.00 0.00 0.00 -10.00z"/>
)svg"},
    {"HoleAndIslandGrouping0", holeAndIsland, 0, false, false,
     R"svg(<path d="M0.00 35.00 l0.00 -35.00 35.00 0.00 35.00 0.00 0.00 35.00 0.00
35.00 -35.00 0.00 -35.00 0.00 0.00 -35.00z m35.00 -15.00 l-15.00 0.00 0.00
15.00 0.00 15.00 15.00 0.00 15.00 0.00 0.00 -15.00 0.00 -15.00 -15.00 0.00z
M40.00 35.00 c0.00 2.50 -2.50 5.00 -5.00 5.00 -2.50 0.00 -5.00 -2.50 -5.00
-5.00 0.00 -2.50 2.50 -5.00 5.00 -5.00 2.50 0.00 5.00 2.50 5.00 5.00z
M80.00 20.00 l0.00 -10.00 5.00 0.00 5.00 0.00 0.00 10.00 0.00 10.00 -5.00
0.00 -5.00 0.00 0.00 -10.00z"/>
)svg"},
    {"HoleAndIslandGrouping1", holeAndIsland, 1, false, false,
     R"svg(<path d="M0.00 35.00 l0.00 -35.00 35.00 0.00 35.00 0.00 0.00 35.00 0.00
35.00 -35.00 0.00 -35.00 0.00 0.00 -35.00z m35.00 -15.00 l-15.00 0.00 0.00
15.00 0.00 15.00 15.00 0.00 15.00 0.00 0.00 -15.00 0.00 -15.00 -15.00 0.00z"/>
<path d="M40.00 35.00 c0.00 2.50 -2.50 5.00 -5.00 5.00 -2.50 0.00 -5.00
-2.50 -5.00 -5.00 0.00 -2.50 2.50 -5.00 5.00 -5.00 2.50 0.00 5.00 2.50 5.00
5.00z"/>
<path d="M80.00 20.00 l0.00 -10.00 5.00 0.00 5.00 0.00 0.00 10.00 0.00
10.00 -5.00 0.00 -5.00 0.00 0.00 -10.00z"/>
)svg"},
    {"HoleAndIslandGrouping2", holeAndIsland, 2, false, false,
     R"svg(<g>
<path d="M0.00 35.00 l0.00 -35.00 35.00 0.00 35.00 0.00 0.00 35.00 0.00
35.00 -35.00 0.00 -35.00 0.00 0.00 -35.00z m35.00 -15.00 l-15.00 0.00 0.00
15.00 0.00 15.00 15.00 0.00 15.00 0.00 0.00 -15.00 0.00 -15.00 -15.00 0.00z"/>
<g>
<path d="M40.00 35.00 c0.00 2.50 -2.50 5.00 -5.00 5.00 -2.50 0.00 -5.00
-2.50 -5.00 -5.00 0.00 -2.50 2.50 -5.00 5.00 -5.00 2.50 0.00 5.00 2.50 5.00
5.00z"/>
</g>
</g>
<g>
<path d="M80.00 20.00 l0.00 -10.00 5.00 0.00 5.00 0.00 0.00 10.00 0.00
10.00 -5.00 0.00 -5.00 0.00 0.00 -10.00z"/>
</g>
)svg"},
    {"OpaqueGrouping1", holeAndIsland, 1, true, false,
     R"svg(<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M0.00
35.00 l0.00 -35.00 35.00 0.00 35.00 0.00 0.00 35.00 0.00 35.00 -35.00 0.00
-35.00 0.00 0.00 -35.00z"/>
<path fill="#ffffff" stroke="#ffffff" stroke-width="5.000000" stroke-linejoin="round" d="M35.00
20.00 l-15.00 0.00 0.00 15.00 0.00 15.00 15.00 0.00 15.00 0.00 0.00 -15.00
0.00 -15.00 -15.00 0.00z"/>
<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M40.00
35.00 c0.00 2.50 -2.50 5.00 -5.00 5.00 -2.50 0.00 -5.00 -2.50 -5.00 -5.00
0.00 -2.50 2.50 -5.00 5.00 -5.00 2.50 0.00 5.00 2.50 5.00 5.00z"/>
<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M80.00
20.00 l0.00 -10.00 5.00 0.00 5.00 0.00 0.00 10.00 0.00 10.00 -5.00 0.00
-5.00 0.00 0.00 -10.00z"/>
)svg"},
    {"OpaqueGrouping2", holeAndIsland, 2, true, false,
     R"svg(<g>
<g>
<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M0.00
35.00 l0.00 -35.00 35.00 0.00 35.00 0.00 0.00 35.00 0.00 35.00 -35.00 0.00
-35.00 0.00 0.00 -35.00z"/>
<path fill="#ffffff" stroke="#ffffff" stroke-width="5.000000" stroke-linejoin="round" d="M35.00
20.00 l-15.00 0.00 0.00 15.00 0.00 15.00 15.00 0.00 15.00 0.00 0.00 -15.00
0.00 -15.00 -15.00 0.00z"/>
</g>
<g>
<g>
<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M40.00
35.00 c0.00 2.50 -2.50 5.00 -5.00 5.00 -2.50 0.00 -5.00 -2.50 -5.00 -5.00
0.00 -2.50 2.50 -5.00 5.00 -5.00 2.50 0.00 5.00 2.50 5.00 5.00z"/>
</g>
</g>
</g>
<g>
<g>
<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M80.00
20.00 l0.00 -10.00 5.00 0.00 5.00 0.00 0.00 10.00 0.00 10.00 -5.00 0.00
-5.00 0.00 0.00 -10.00z"/>
</g>
</g>
)svg"},
    {"Debug", holeAndIsland, 1, false, true,
     R"svg(<path d="M10.00 70.00 l-10.00 0.00 0.00 -70.00 70.00 0.00 0.00 70.00 -60.00
0.00z m10.00 -20.00 l30.00 0.00 0.00 -30.00 -30.00 0.00 0.00 30.00z"/>
<path d="M40.00 40.00 l-10.00 0.00 0.00 -10.00 10.00 0.00 0.00 10.00z"/>
<path d="M90.00 30.00 l-10.00 0.00 0.00 -20.00 10.00 0.00 0.00 20.00z"/>
)svg"},
    // The raw pixel boundaries of a real trace.
    {"TracedDebug", tracedFrame, 1, false, true,
     R"svg(<path d="M10.00 80.00 l-10.00 0.00 0.00 -60.00 90.00 0.00 0.00 60.00 -80.00
0.00z m0.00 -10.00 l70.00 0.00 0.00 -40.00 -70.00 0.00 0.00 40.00z"/>
<path d="M30.00 60.00 l-10.00 0.00 0.00 -20.00 20.00 0.00 0.00 20.00 -10.00
0.00z"/>
<path d="M60.00 60.00 l-10.00 0.00 0.00 -20.00 20.00 0.00 0.00 20.00 -10.00
0.00z"/>
<path d="M40.00 10.00 l-10.00 0.00 0.00 -10.00 40.00 0.00 0.00 10.00 -30.00
0.00z"/>
)svg"},
    // Real traces: small squares come out round, the frame's hole too.
    {"TracedBlank", tracedBlank, 1, false, false, ""},
    {"TracedSquare", tracedSquare, 1, false, false,
     R"svg(<path d="M30.00 40.00 c0.00 -13.33 6.67 -20.00 20.00 -20.00 13.33 0.00
20.00 6.67 20.00 20.00 0.00 13.33 -6.67 20.00 -20.00 20.00 -13.33 0.00
-20.00 -6.67 -20.00 -20.00z"/>
)svg"},
    {"TracedHoleAndIsland", tracedHoleAndIsland, 1, false, false,
     R"svg(<path d="M0.00 40.00 l0.00 -40.00 50.00 0.00 50.00 0.00 0.00 40.00 0.00
40.00 -50.00 0.00 -50.00 0.00 0.00 -40.00z m90.00 0.00 c0.00 -28.33 -2.22
-30.00 -40.00 -30.00 -37.78 0.00 -40.00 1.67 -40.00 30.00 0.00 28.33 2.22
30.00 40.00 30.00 37.78 0.00 40.00 -1.67 40.00 -30.00z"/>
<path d="M30.00 40.00 c0.00 -13.33 6.67 -20.00 20.00 -20.00 13.33 0.00
20.00 6.67 20.00 20.00 0.00 13.33 -6.67 20.00 -20.00 20.00 -13.33 0.00
-20.00 -6.67 -20.00 -20.00z"/>
)svg"},
    {"TracedOpaque", tracedHoleAndIsland, 1, true, false,
     R"svg(<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M0.00
40.00 l0.00 -40.00 50.00 0.00 50.00 0.00 0.00 40.00 0.00 40.00 -50.00 0.00
-50.00 0.00 0.00 -40.00z"/>
<path fill="#ffffff" stroke="#ffffff" stroke-width="5.000000" stroke-linejoin="round" d="M90.00
40.00 c0.00 -28.33 -2.22 -30.00 -40.00 -30.00 -37.78 0.00 -40.00 1.67
-40.00 30.00 0.00 28.33 2.22 30.00 40.00 30.00 37.78 0.00 40.00 -1.67 40.00
-30.00z"/>
<path fill="#000000" stroke="#000000" stroke-width="5.000000" stroke-linejoin="round" d="M30.00
40.00 c0.00 -13.33 6.67 -20.00 20.00 -20.00 13.33 0.00 20.00 6.67 20.00
20.00 0.00 13.33 -6.67 20.00 -20.00 20.00 -13.33 0.00 -20.00 -6.67 -20.00
-20.00z"/>
)svg"},
};

class SvgGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SvgGolden, WholeDocumentIsExact) {
  const GoldenCase& c = GetParam();
  // Built per run from the case's builder and passed to Render by its first path.
  const PathList tree = c.tree();
  // Starts from the default settings, so only the three fields under test differ between cases.
  RenderConf conf = NewRenderConf();
  conf.Grouping = c.grouping;
  conf.Opaque = c.opaque;
  conf.Debug = c.debug;
  std::string doc;
  // Collects everything Render writes into doc.
  StringOutput out(doc);
  // A false return means success. The 10 x 8 size must match the header's width, height and
  // translate.
  ASSERT_FALSE(Render("svg", &conf, out, tree.first(), 10, 8));
  // Compared as one string, so any change in spacing, number format or line breaks fails the case.
  EXPECT_EQ(doc, header + c.body + footer);
}

// Names each instance after its case, giving tests such as
// Trees/SvgGolden.WholeDocumentIsExact/OneSquare.
INSTANTIATE_TEST_SUITE_P(Trees, SvgGolden, ::testing::ValuesIn(goldenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tracelib
