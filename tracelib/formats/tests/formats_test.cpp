// The "pdf" and "dxf" backends on hand-built trace results. Rendering them
// against SVG and reading them back with other programs is done by the
// command tests (curvelle/tests/output_formats_test.py).
#include "tracelib/formats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "backend_pdf.h"
#include "page_frame.h"
#include "render_fixtures.h"
#include "tracelib/render.h"

namespace tracelib {
namespace {

using ::testing::HasSubstr;
using testing::holeAndIsland;
using ::testing::StartsWith;

class Formats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterFormatBackends(); }
};

std::string render(const char* backend, const Path* paths, int w, int h,
                   RenderConf conf = NewRenderConf()) {
  std::string doc;
  StringOutput out(doc);
  EXPECT_FALSE(Render(backend, &conf, out, paths, w, h));
  return doc;
}

std::string inflate(const std::string& data) {
  std::string out(1 << 20, '\0');
  uLongf len = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                       reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  out.resize(len);
  return out;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Formats, RegisteringTwiceIsHarmlessAndNamesAreKnown) {
  RegisterFormatBackends();
  EXPECT_FALSE(CheckBackend("pdf"));
  EXPECT_FALSE(CheckBackend("dxf"));
  EXPECT_FALSE(CheckBackend("svg"));
  const Status err = CheckBackend("PDF");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "unsupported backend: \"PDF\"");
}

// The cross-reference table must point at every object exactly, the stream
// length must be its byte count, and the stream must inflate to the page.
TEST_F(Formats, PdfOffsetsLengthAndStreamAreExact) {
  const PathList paths = holeAndIsland();
  for (const Path* p :
       {static_cast<const Path*>(paths.first()), static_cast<const Path*>(nullptr)}) {
    const std::string doc = render("pdf", p, 12, 9);
    ASSERT_THAT(doc, StartsWith("%PDF-1.4\n"));
    ASSERT_TRUE(doc.ends_with("%%EOF\n"));
    EXPECT_THAT(doc, HasSubstr("/MediaBox [0 0 12 9]"));

    const size_t startxref = doc.rfind("startxref\n");
    const size_t xref = std::stoul(doc.substr(startxref + 10));
    ASSERT_EQ(doc.compare(xref, 5, "xref\n"), 0);
    const std::string table = doc.substr(xref, startxref - xref);
    ASSERT_THAT(table, StartsWith("xref\n0 6\n"));
    const int objects = 6;
    EXPECT_THAT(table, HasSubstr("/Size 6 "));
    const size_t first = xref + 9;
    EXPECT_EQ(doc.compare(first, 20, "0000000000 65535 f \n"), 0);
    for (int k = 1; k < objects; ++k) {
      const std::string entry = doc.substr(first + 20 * k, 20);
      ASSERT_THAT(entry, ::testing::EndsWith(" 00000 n \n"));
      const size_t at = std::stoul(entry.substr(0, 10));
      EXPECT_EQ(doc.compare(at, 8, std::to_string(k) + " 0 obj\n"), 0) << "object " << k;
    }

    const size_t lengthAt = doc.find("/Length ");
    ASSERT_NE(lengthAt, std::string::npos);
    ASSERT_EQ(doc.compare(doc.find(' ', lengthAt + 8), 21, " /Filter /FlateDecode"), 0);
    const size_t length = std::stoul(doc.substr(lengthAt + 8));
    const size_t begin = doc.find("stream\n") + 7;
    ASSERT_EQ(doc.compare(begin + length, 10, "\nendstream"), 0);
    detail::imgInfo info;
    info.Trans = detail::trans_from_rect(12, 9);
    const RenderLayer layer{p, 0};
    EXPECT_EQ(inflate(doc.substr(begin, length)),
              detail::pdfContent(NewRenderConf(), {&layer, 1}, info));
  }
}

// An outline and its holes are one non-zero fill (the holes wind the other
// way); the island inside the hole and the second outline are fills of
// their own, drawn after the outline as in the SVG document.
TEST_F(Formats, PdfFillsOutlinesWithTheirHolesInDocumentOrder) {
  const PathList paths = holeAndIsland();
  detail::imgInfo info;
  info.Trans = detail::trans_from_rect(12, 9);
  const RenderLayer layer{paths.first(), 0};
  const std::string content = detail::pdfContent(NewRenderConf(), {&layer, 1}, info);
  EXPECT_THAT(content, StartsWith("q\n1 0 0 1 0 0 cm\n1 j 0.5 w\n0 0 0 rg 0 0 0 RG\n"));
  EXPECT_EQ(count(content, "B\n"), 3u);
  EXPECT_EQ(count(content, " m\n"), 4u);
  const size_t firstFill = content.find("B\n");
  EXPECT_EQ(count(content.substr(0, firstFill), " m\n"), 2u);     // outline and hole
  EXPECT_THAT(content, HasSubstr("4 3.5 m\n"));                   // the island's start
  EXPECT_LT(content.find("4 3.5 m\n"), content.find("9 1 l\n"));  // before the second outline
  EXPECT_TRUE(content.ends_with("B\nQ\n"));
}

TEST_F(Formats, PdfLayersStackInOrderWithTheirColours) {
  const PathList a = holeAndIsland();
  const PathList b = testing::oneSquare();
  const RenderLayer layers[] = {{a.first(), 0xffffff}, {b.first(), 0xff8000}, {nullptr, 0x0000ff}};
  std::string doc;
  StringOutput out(doc);
  ASSERT_FALSE(RenderLayers("pdf", nullptr, out, layers, 12, 9));
  const size_t begin = doc.find("stream\n") + 7;
  const std::string content = inflate(doc.substr(begin, doc.find("\nendstream") - begin));
  const size_t white = content.find("1 1 1 rg 1 1 1 RG\n");
  const size_t orange = content.find("1 0.502 0 rg 1 0.502 0 RG\n");
  const size_t blue = content.find("0 0 1 rg 0 0 1 RG\n");
  ASSERT_NE(white, std::string::npos);
  EXPECT_LT(white, orange);
  EXPECT_LT(orange, content.find("1 3 m\n"));  // the square after its colour
  EXPECT_LT(orange, blue);
}

TEST_F(Formats, PdfOpaqueModePaintsHolesInTheFillColour) {
  const PathList paths = holeAndIsland();
  RenderConf conf = NewRenderConf();
  conf.Opaque = true;
  conf.Fillcolor = 0x00ff00;
  detail::imgInfo info;
  info.Trans = detail::trans_from_rect(12, 9);
  const RenderLayer layer{paths.first(), 0};
  const std::string content = detail::pdfContent(conf, {&layer, 1}, info);
  EXPECT_EQ(count(content, "B\n"), 4u);  // the hole is a fill of its own
  EXPECT_EQ(count(content, "0 1 0 rg 0 1 0 RG\n"), 1u);
}

// The page in points is the bitmap in pixels; a requested resolution scales it.
TEST_F(Formats, PdfPageIsThePictureInPoints) {
  RenderConf conf = NewRenderConf();
  conf.Rx = 144;
  conf.Ry = 144;
  const std::string doc = render("pdf", nullptr, 300, 100, conf);
  EXPECT_THAT(doc, HasSubstr("/MediaBox [0 0 150 50]"));
}

TEST_F(Formats, DxfWritesOneClosedEntityPerPathOnTheColourLayer) {
  const PathList paths = holeAndIsland();
  RenderConf conf = NewRenderConf();
  conf.Color = 0x12ab34;
  const std::string doc = render("dxf", paths.first(), 12, 9, conf);
  EXPECT_THAT(doc, HasSubstr("AC1015"));
  EXPECT_EQ(count(doc, "\nLWPOLYLINE\n"), 3u);  // the polygons
  EXPECT_EQ(count(doc, "\nSPLINE\n"), 1u);      // the island
  EXPECT_THAT(doc, HasSubstr("\n  2\nLAYER\n"));
  EXPECT_EQ(count(doc, "\n  8\n12ab34\n"), 4u);
  EXPECT_THAT(doc, HasSubstr("\n420\n1223476\n"));  // 0x12ab34 as true colour
  EXPECT_TRUE(doc.ends_with("  0\nEOF\n"));

  conf.Dxf.Flatten = true;
  const std::string flat = render("dxf", paths.first(), 12, 9, conf);
  EXPECT_EQ(count(flat, "\nLWPOLYLINE\n"), 4u);
  EXPECT_EQ(count(flat, "\nSPLINE\n"), 0u);
}

TEST_F(Formats, DxfLayersOfOneColourShareADxfLayer) {
  const PathList a = holeAndIsland();
  const PathList b = testing::oneSquare();
  const RenderLayer layers[] = {{a.first(), 0xffffff}, {b.first(), 0}, {b.first(), 0}};
  std::string doc;
  StringOutput out(doc);
  ASSERT_FALSE(RenderLayers("dxf", nullptr, out, layers, 12, 9));
  EXPECT_EQ(count(doc, "\n  2\nffffff\n"), 1u);
  EXPECT_EQ(count(doc, "\n  2\n000000\n"), 1u);
  EXPECT_EQ(count(doc, "\n  8\n000000\n"), 2u);
}

TEST_F(Formats, LayersNeedALayeredBackendOrExactlyOneLayer) {
  const PathList a = holeAndIsland();
  const RenderLayer two[] = {{a.first(), 0xffffff}, {a.first(), 0}};
  std::string doc;
  StringOutput out(doc);
  Status err = RenderLayers("svg", nullptr, out, two, 12, 9);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "backend draws one layer per document: \"svg\"");
  err = RenderLayers("eps", nullptr, out, two, 12, 9);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "unsupported backend: \"eps\"");
  EXPECT_TRUE(doc.empty());

  // One layer is a plain document in the layer's colour.
  RenderConf conf = NewRenderConf();
  conf.Color = 0xff0000;
  const RenderLayer red{a.first(), 0xff0000};
  ASSERT_FALSE(RenderLayers("svg", nullptr, out, {&red, 1}, 12, 9));
  EXPECT_EQ(doc, render("svg", a.first(), 12, 9, conf));
}

// Wang's bound: the chords after bezierSteps equal steps stay within the
// tolerance of the curve, checked on dense samples of each piece.
TEST(Flattening, ChordsStayWithinTheTolerance) {
  struct Case {
    DPoint p0, p1, p2, p3;
  };
  const Case cases[] = {
      {{0, 0}, {0, 10}, {10, 10}, {10, 0}},        // arch
      {{0, 0}, {30, 40}, {-30, 40}, {0, 0}},       // loop back to the start
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}},            // straight
      {{5, 5}, {5, 5}, {5, 5}, {5, 5}},            // a point
      {{0, 0}, {200, -50}, {-100, 300}, {80, 1}},  // S with a cusp-like turn
  };
  const double tol = 0.05;
  for (const Case& c : cases) {
    const int64_t steps = detail::bezierSteps(c.p0, c.p1, c.p2, c.p3, tol);
    ASSERT_GE(steps, 1);
    for (int64_t k = 0; k < steps; ++k) {
      const DPoint a = detail::bezierPoint(c.p0, c.p1, c.p2, c.p3, double(k) / steps);
      const DPoint b = detail::bezierPoint(c.p0, c.p1, c.p2, c.p3, double(k + 1) / steps);
      for (int s = 0; s <= 50; ++s) {
        const double t = (k + s / 50.0) / steps;
        const DPoint q = detail::bezierPoint(c.p0, c.p1, c.p2, c.p3, t);
        // Distance from q to the chord a-b.
        const double dx = b.X - a.X, dy = b.Y - a.Y, len2 = dx * dx + dy * dy;
        double u = len2 > 0 ? ((q.X - a.X) * dx + (q.Y - a.Y) * dy) / len2 : 0;
        u = std::clamp(u, 0.0, 1.0);
        EXPECT_LE(std::hypot(q.X - a.X - u * dx, q.Y - a.Y - u * dy), tol + 1e-12);
      }
    }
  }
}

TEST(PageNumbers, AreShortAndLocaleFree) {
  std::string s;
  for (const double v : {12.0, 0.5, -3.25, -0.0000001, 1.23456789, 1e30 * 1e300}) {
    detail::appendNumber(s, v, 4);
    s += ' ';
  }
  EXPECT_EQ(s, "12 0.5 -3.25 0 1.2346 0 ");
}

}  // namespace
}  // namespace tracelib
