// The SVG writer's path data: tokens, relative commands and line wrapping.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "backend_svg.h"
#include "render_fixtures.h"
#include "tracelib/render.h"

namespace tracelib {
namespace {

using detail::svgContext;
using testing::addCurvePath;
using testing::addPolygonPath;
using testing::chain;

// Renders the paths as a whole SVG document into a string with the given settings and size. A
// failed render is recorded, but the partial text is still returned.
std::string renderDoc(RenderConf conf, const PathList& paths, int w, int h) {
  std::string doc;
  StringOutput out(doc);
  EXPECT_FALSE(Render("svg", &conf, out, paths.first(), w, h));
  return doc;
}

// The lines from the first path element to the end of the last one.
std::vector<std::string> pathDataLines(const std::string& doc) {
  // The slice runs from the first path element through the last closing quote, slash, bracket and
  // newline (the +4 below). If either is missing, the result is empty, which expectWrappedAt75
  // rejects.
  const size_t begin = doc.find("<path");
  const size_t end = doc.rfind("\"/>\n");
  std::vector<std::string> lines;
  if (begin == std::string::npos || end == std::string::npos) return lines;
  std::istringstream in(doc.substr(begin, end + 4 - begin));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SvgPathData, WorkedWrappingExample) {
  PathList list;
  // For a Corner, only the second point (the vertex) and the third (the end) are written; the
  // first is left zeroed.
  Path& p = addCurvePath(list, {
                                   {Corner, {DPoint{}, DPoint{0, 0}, DPoint{2, 0}}},
                                   {CurveTo, {DPoint{2, 1}, DPoint{1, 2}, DPoint{0, 1}}},
                               });
  const RenderConf conf = NewRenderConf();
  std::string out;
  svgContext ctx(conf, out);
  // The opening text counts toward the line width, and closeElement appends the closing quote,
  // slash and bracket with a newline.
  ctx.openElement("<path d=\"");
  ctx.svg_path(p.Curve, true);
  ctx.closeElement();
  const std::string first =
      "<path d=\"M0.00 10.00 l0.00 -10.00 20.00 0.00 c0.00 10.00 -10.00 20.00";
  EXPECT_EQ(first.size(), 69u);
  EXPECT_EQ(out, first + "\n-20.00 10.00z\"/>\n");
}

struct CommandCase {
  const char* name;
  double unit;
  std::vector<testing::Seg> segs;
  const char* data;  // the path data of the single element
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SvgCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SvgCommands, RelativeCommandsAndLetters) {
  const CommandCase& c = GetParam();
  PathList list;
  Path& p = addCurvePath(list, {});
  // Segments go into the private curve first; the public Curve is made from it only after N
  // matches the number of tags.
  privCurve& pc = p.Priv->Curve;
  for (const auto& s : c.segs) {
    pc.Tag.push_back(s.first);
    pc.C.push_back(s.second);
  }
  pc.N = static_cast<int64_t>(pc.Tag.size());
  p.Curve = Curve{pc.N, pc.Tag, pc.C};
  RenderConf conf = NewRenderConf();
  conf.Unit = c.unit;
  std::string out;
  svgContext ctx(conf, out);
  // An empty opening text, so out holds the path data alone, and no closing text is written since
  // closeElement is not called.
  ctx.openElement("");
  ctx.svg_path(p.Curve, true);
  EXPECT_EQ(out, c.data);
}

// Placeholder first point for Corner segments, which the expected data never shows.
const DPoint o{};
// UnknownTagSkipped traces as follows. With unit 10, the start is the last endpoint (6, 6), giving
// 60 60, even though that segment's tag is unknown. The corner at (1, 0) then gives -50 -60 and
// its end (1, 1) gives 0 10, after which the tag-7 segment adds nothing.
const CommandCase commandCases[] = {
    // Bezier segments only: one "c", then bare groups of six.
    {"BeziersOnly",
     1,
     {{CurveTo, {DPoint{1, 0}, DPoint{2, 0}, DPoint{2, 1}}},
      {CurveTo, {DPoint{2, 2}, DPoint{1, 2}, DPoint{0, 1}}}},
     "M0.00 1.00 c1.00 -1.00 2.00 -1.00 2.00 0.00 0.00 1.00 -1.00 1.00 -2.00 0.00z"},
    // Corners only: one "l", then bare pairs.
    {"CornersOnly",
     1,
     {{Corner, {o, DPoint{0, 0}, DPoint{1, 0}}}, {Corner, {o, DPoint{1, 1}, DPoint{0, 1}}}},
     "M0.00 1.00 l0.00 -1.00 1.00 0.00 0.00 1.00 -1.00 0.00z"},
    // A letter again after the other command.
    {"Mixed",
     1,
     {{Corner, {o, DPoint{0, 0}, DPoint{1, 0}}},
      {CurveTo, {DPoint{2, 0}, DPoint{2, 1}, DPoint{1, 1}}},
      {Corner, {o, DPoint{0, 1}, DPoint{0, 0.5}}}},
     "M0.00 0.50 l0.00 -0.50 1.00 0.00 c1.00 0.00 1.00 1.00 0.00 1.00 l-1.00 0.00\n"
     "0.00 -0.50z"},
    // Offsets come from exact positions: three steps of 0.006 each print
    // 0.01, where rounded positions (0.01, 0.01, 0.02) would give 0.00 once.
    {"OffsetsFromUnroundedPositions",
     1,
     {{Corner, {o, DPoint{0.006, 0}, DPoint{0.012, 0}}},
      {Corner, {o, DPoint{0.018, 0}, DPoint{0, 0}}}},
     "M0.00 0.00 l0.01 0.00 0.01 0.00 0.01 0.00 -0.02 0.00z"},
    // Unknown tags write nothing.
    {"UnknownTagSkipped",
     10,
     {{Corner, {o, DPoint{1, 0}, DPoint{1, 1}}}, {7, {o, DPoint{5, 5}, DPoint{6, 6}}}},
     "M60.00 60.00 l-50.00 -60.00 0.00 10.00z"},
};

INSTANTIATE_TEST_SUITE_P(Curves, SvgCommands, ::testing::ValuesIn(commandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A long wobbly outline with a hole, many numbers of varying width.
PathList longPaths() {
  // Two closed paths around (400, 400): an outer one of radius 300 and a hole of radius 100, each
  // wobbled by up to 40 and cut into 97 segments. Every third segment is a corner and the rest are
  // curves, so printed numbers vary in width.
  PathList list;
  Path& outer = addCurvePath(list, {});
  Path& hole = addCurvePath(list, {}, SignMinus);
  for (Path* p : {&outer, &hole}) {
    privCurve& c = p->Priv->Curve;
    const double r = p == &outer ? 300 : 100;
    const int n = 97;
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * i / n;
      const double w = r + 40 * std::sin(7 * a);
      const DPoint end{400 + w * std::cos(a), 400 + w * std::sin(a)};
      if (i % 3 == 0) {
        c.Tag.push_back(Corner);
        c.C.push_back({DPoint{}, DPoint{end.X + 3.3, end.Y - 1.7}, end});
      } else {
        c.Tag.push_back(CurveTo);
        c.C.push_back({DPoint{end.X - 11.1, end.Y + 7.7}, DPoint{end.X + 5.5, end.Y + 2.2}, end});
      }
    }
    c.N = n;
    p->Curve = Curve{c.N, c.Tag, c.C};
  }
  // Making the hole the outer path's child lets groupings 1 and 2 write it inside the outer
  // element.
  outer.Childlist = &hole;
  chain(list, {&outer, &hole});
  return list;
}

// Lines end where the next token would pass column 75; the only longer
// lines hold an opening text with its first token, end in "z", or hold a
// single token.
void expectWrappedAt75(const std::vector<std::string>& lines) {
  ASSERT_FALSE(lines.empty());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    // The closing text is cut off before the width check, so a line may exceed 75 by it alone.
    const bool closes = line.size() >= 3 && line.compare(line.size() - 3, 3, "\"/>") == 0;
    if (closes) line.resize(line.size() - 3);
    const size_t dataStart = line.rfind("d=\"") == std::string::npos ? 0 : line.rfind("d=\"") + 3;
    const bool opening = line.rfind("<path", 0) == 0;
    const std::string data = line.substr(opening ? dataStart : 0);
    // Three exceptions are allowed: an opening line holding only its first token, which with
    // opaque attributes runs far past 75; a line of exactly 76 that ends in z; and a continuation
    // line holding one token.
    if (line.size() > 75) {
      const bool openingAndToken = opening && data.find(' ') == std::string::npos;
      const bool overflowByZ = line.back() == 'z' && line.size() == 76;
      const bool singleToken = !opening && data.find(' ') == std::string::npos;
      EXPECT_TRUE(openingAndToken || overflowByZ || singleToken)
          << "line " << i << ": " << lines[i];
    }
    if (!data.empty()) {
      EXPECT_NE(data.front(), ' ') << "line " << i;
    }
    EXPECT_EQ(line.find("  "), std::string::npos) << "line " << i;
    EXPECT_EQ(line.find(" z"), std::string::npos) << "line " << i;
    // A break inside an element comes only when the next token does not fit.
    if (!closes && i + 1 < lines.size()) {
      const std::string& next = lines[i + 1];
      const size_t tokenEnd = next.find_first_of(" \"");
      const size_t token = tokenEnd == std::string::npos ? next.size() : tokenEnd;
      EXPECT_GT(line.size() + 1 + token, 75u) << "premature break after line " << i;
    }
  }
}

TEST(SvgPathData, LongPathsWrapAt75Columns) {
  const PathList paths = longPaths();
  for (int grouping : {0, 1, 2}) {
    for (bool opaque : {false, true}) {
      RenderConf conf = NewRenderConf();
      conf.Grouping = grouping;
      conf.Opaque = opaque;
      SCOPED_TRACE(::testing::Message() << "grouping " << grouping << " opaque " << opaque);
      const std::string doc = renderDoc(conf, paths, 800, 800);
      std::vector<std::string> lines;
      // Grouping 2 adds g lines between paths, which carry no data and are dropped before the
      // checks.
      for (const std::string& l : pathDataLines(doc)) {
        if (l != "<g>" && l != "</g>") lines.push_back(l);
      }
      expectWrappedAt75(lines);
    }
  }
}

TEST(SvgPathData, OversizedTokenStandsAlone) {
  PathList list;
  // With unit 10, the x coordinate prints as a token of over forty characters, so two such tokens
  // can't share a 75-column line and the data must wrap onto more than two lines.
  Path& p = addPolygonPath(list, {{0, 0}, {1e40, 0}, {1e40, 1}});
  chain(list, {&p});
  const std::vector<std::string> lines = pathDataLines(renderDoc(NewRenderConf(), list, 4, 4));
  expectWrappedAt75(lines);
  EXPECT_GT(lines.size(), 2u);
}

}  // namespace
}  // namespace tracelib
