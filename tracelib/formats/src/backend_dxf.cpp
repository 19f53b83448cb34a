#include "backend_dxf.h"

#include <dl_dxf.h>
#include <dl_writer_ascii.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "backend_svg.h"
#include "page_frame.h"

namespace tracelib::detail {

namespace {

// Drawing units are pixels; a millionth keeps control points exact enough
// for any reader and stays clear of the 16 significant digits DXF allows.
constexpr int realDecimals = 6;

// dxflib's writer, with its group-code output redirected into memory: the
// document goes to the caller's stream, not to a file that dxflib opens.
class StringWriter : public DL_WriterA {
 public:
  StringWriter(std::string& out, DL_Codes::version version) : DL_WriterA("", version), out_(out) {}

  void dxfReal(int gc, double value) const override {
    code(gc);
    appendNumber(out_, value, realDecimals);
    // Some readers take a real without a point for an integer.
    if (out_.find('.', out_.rfind('\n')) == std::string::npos) out_ += ".0";
    out_ += '\n';
  }
  void dxfInt(int gc, int value) const override {
    code(gc);
    out_ += std::to_string(value);
    out_ += '\n';
  }
  void dxfHex(int gc, int value) const override {
    code(gc);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(value));
    out_ += buf;
    out_ += '\n';
  }
  void dxfString(int gc, const char* value) const override { dxfString(gc, std::string(value)); }
  void dxfString(int gc, const std::string& value) const override {
    code(gc);
    out_ += value;
    out_ += '\n';
  }

 private:
  // Group codes right-aligned in three columns, as DXF writers customarily do.
  void code(int gc) const {
    const std::string s = std::to_string(gc);
    if (s.size() < 3) out_.append(3 - s.size(), ' ');
    out_ += s;
    out_ += '\n';
  }

  std::string& out_;
};

std::string layerName(int color) {
  std::string name;
  appendHex6(name, color);
  return name;
}

// Entities take their colour from the layer; the true colour is repeated on
// each for readers that look at the entity only.
DL_Attributes attributesFor(int color) {
  return DL_Attributes(layerName(color), 256, color & 0xffffff, -1, "BYLAYER");
}

bool allCorners(const Curve& curve) {
  for (int64_t i = 0; i < curve.N; ++i) {
    if (curve.Tag[i] == CurveTo) return false;
  }
  return true;
}

void writePolyline(DL_Dxf& dxf, StringWriter& dw, const std::vector<DPoint>& pts,
                   const DL_Attributes& attr, bool closed = true) {
  dxf.writePolyline(dw, DL_PolylineData(static_cast<int>(pts.size()), 0, 0, closed ? 1 : 0), attr);
  for (const DPoint p : pts) dxf.writeVertex(dw, DL_VertexData(p.X, p.Y, 0, 0));
  dxf.writePolylineEnd(dw);
}

// The corners and segment ends of a curve without Bezier segments, or, when
// flat, every Bezier segment replaced by chords within the tolerance. The
// polyline is closed, so its start point is not repeated at the end.
std::vector<DPoint> polylinePoints(const Curve& curve, const PageFrame& f, bool flat) {
  DPoint start = f.map(curve.C[curve.N - 1][2]);
  std::vector<DPoint> pts{start};
  for (int64_t i = 0; i < curve.N; ++i) {
    const auto& c = curve.C[i];
    if (curve.Tag[i] == Corner) {
      pts.push_back(f.map(c[1]));
      pts.push_back(f.map(c[2]));
    } else if (curve.Tag[i] == CurveTo && flat) {
      const DPoint p1 = f.map(c[0]), p2 = f.map(c[1]), p3 = f.map(c[2]);
      const int64_t steps = bezierSteps(start, p1, p2, p3, flattenTolerance);
      for (int64_t k = 1; k < steps; ++k) {
        pts.push_back(bezierPoint(start, p1, p2, p3, static_cast<double>(k) / steps));
      }
      pts.push_back(p3);
    } else {
      continue;
    }
    start = pts.back();
  }
  if (pts.size() > 1) pts.pop_back();  // the end of the last segment is the start
  return pts;
}

// A cubic B-spline with Bezier knots (each inner knot three times) through
// a chain of Bezier pieces: the start point, then two controls and an end
// per piece. Closed: the chain ends where it starts.
void writeBezierSpline(DL_Dxf& dxf, StringWriter& dw, const std::vector<DPoint>& ctrl, bool closed,
                       const DL_Attributes& attr) {
  const auto pieces = static_cast<int>((ctrl.size() - 1) / 3);
  const int knots = 3 * pieces + 5;
  // Flags: closed (1) and planar (8).
  dxf.writeSpline(dw, DL_SplineData(3, knots, static_cast<int>(ctrl.size()), 0, closed ? 9 : 8),
                  attr);
  for (const DPoint p : ctrl) dxf.writeControlPoint(dw, DL_ControlPointData(p.X, p.Y, 0, 1));
  dxf.writeKnot(dw, DL_KnotData(0));
  for (int k = 0; k <= pieces; ++k) {
    for (int r = 0; r < 3; ++r) dxf.writeKnot(dw, DL_KnotData(k));
  }
  dxf.writeKnot(dw, DL_KnotData(pieces));
}

// One closed cubic B-spline with Bezier knots (each inner knot three times):
// the curve's own Bezier segments, and each straight piece of a corner as a
// cubic with its control points at the thirds, so the shape is exact.
void writeSpline(DL_Dxf& dxf, StringWriter& dw, const Curve& curve, const PageFrame& f,
                 const DL_Attributes& attr) {
  std::vector<DPoint> ctrl{f.map(curve.C[curve.N - 1][2])};
  auto line = [&](DPoint to) {
    const DPoint from = ctrl.back();
    ctrl.push_back({from.X + (to.X - from.X) / 3, from.Y + (to.Y - from.Y) / 3});
    ctrl.push_back({from.X + (to.X - from.X) * 2 / 3, from.Y + (to.Y - from.Y) * 2 / 3});
    ctrl.push_back(to);
  };
  for (int64_t i = 0; i < curve.N; ++i) {
    const auto& c = curve.C[i];
    if (curve.Tag[i] == CurveTo) {
      for (const DPoint& p : c) ctrl.push_back(f.map(p));
    } else if (curve.Tag[i] == Corner) {
      line(f.map(c[1]));
      line(f.map(c[2]));
    }
  }
  writeBezierSpline(dxf, dw, ctrl, true, attr);
}

void writeTables(DL_Dxf& dxf, StringWriter& dw, const std::vector<int>& colors) {
  dw.sectionTables();
  dxf.writeVPort(dw);
  dw.tableLinetypes(3);
  dxf.writeLinetype(dw, DL_LinetypeData("BYBLOCK", "", 0, 0, 0.0));
  dxf.writeLinetype(dw, DL_LinetypeData("BYLAYER", "", 0, 0, 0.0));
  dxf.writeLinetype(dw, DL_LinetypeData("CONTINUOUS", "Solid line", 0, 0, 0.0));
  dw.tableEnd();
  dw.tableLayers(static_cast<int>(colors.size()) + 1);
  dxf.writeLayer(dw, DL_LayerData("0", 0), DL_Attributes("", 7, -1, -3, "CONTINUOUS"));
  for (const int color : colors) {
    // Colour 7 (black or white by background) for readers without true colour.
    dxf.writeLayer(dw, DL_LayerData(layerName(color), 0),
                   DL_Attributes("", 7, color & 0xffffff, -3, "CONTINUOUS"));
  }
  dw.tableEnd();
  dw.tableStyle(1);
  dxf.writeStyle(dw, DL_StyleData("Standard", 0, 0.0, 1.0, 0.0, 0, 2.5, "txt", ""));
  dw.tableEnd();
  dxf.writeView(dw);
  dxf.writeUcs(dw);
  dw.tableAppid(1);
  dxf.writeAppid(dw, "ACAD");
  dw.tableEnd();
  dxf.writeDimStyle(dw, 1, 1, 1, 1, 1);
  dxf.writeBlockRecord(dw);
  dw.tableEnd();
  dw.sectionEnd();
  dw.sectionBlocks();
  dxf.writeBlock(dw, DL_BlockData("*Model_Space", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(dw, "*Model_Space");
  dxf.writeBlock(dw, DL_BlockData("*Paper_Space", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(dw, "*Paper_Space");
  dxf.writeBlock(dw, DL_BlockData("*Paper_Space0", 0, 0.0, 0.0, 0.0));
  dxf.writeEndBlock(dw, "*Paper_Space0");
  dw.sectionEnd();
}

}  // namespace

namespace {

// A complete R2000 drawing with a layer per colour; `entities` writes its
// entities section's content.
template <class Entities>
std::string dxfDrawing(const std::vector<int>& colors, const imgInfo& info, Entities entities) {
  std::string doc;
  DL_Dxf dxf;
  StringWriter dw(doc, DL_Codes::AC1015);
  dxf.writeHeader(dw);
  // The page, for readers that zoom to the drawing's extents.
  dw.dxfString(9, "$INSUNITS");
  dw.dxfInt(70, 0);
  dw.dxfString(9, "$EXTMIN");
  dw.dxfReal(10, 0);
  dw.dxfReal(20, 0);
  dw.dxfReal(30, 0);
  dw.dxfString(9, "$EXTMAX");
  dw.dxfReal(10, pageWidth(info));
  dw.dxfReal(20, pageHeight(info));
  dw.dxfReal(30, 0);
  dw.sectionEnd();
  writeTables(dxf, dw, colors);
  dw.sectionEntities();
  entities(dxf, dw);
  dw.sectionEnd();
  dxf.writeObjects(dw);
  dxf.writeObjectsEnd(dw);
  dw.dxfEOF();
  return doc;
}

}  // namespace

int page_dxf(const RenderConf& conf, OutputStream& out, std::span<const RenderLayer> layers,
             const imgInfo& info) {
  // Layers of one colour (a black base layer and a black colour layer) share
  // one DXF layer; the entities keep the stacking order.
  std::vector<int> colors;
  for (const RenderLayer& layer : layers) {
    if (std::find(colors.begin(), colors.end(), layer.Color) == colors.end()) {
      colors.push_back(layer.Color);
    }
  }
  if (colors.empty()) colors.push_back(conf.Color);

  const PageFrame f = pageFrame(info);
  std::string doc = dxfDrawing(colors, info, [&](DL_Dxf& dxf, StringWriter& dw) {
    for (const RenderLayer& layer : layers) {
      const DL_Attributes attr = attributesFor(layer.Color);
      forEachOutline(layer.Paths, [&](const Path& outline) {
        auto write = [&](const Path& p) {
          if (p.Curve.N <= 0) return;  // only a failed trace leaves such a path
          if (conf.Dxf.Flatten || allCorners(p.Curve)) {
            writePolyline(dxf, dw, polylinePoints(p.Curve, f, conf.Dxf.Flatten), attr);
          } else {
            writeSpline(dxf, dw, p.Curve, f, attr);
          }
        };
        write(outline);
        for (const Path* h = outline.Childlist; h != nullptr; h = h->Sibling) write(*h);
      });
    }
  });
  (void)out.WriteOwned(std::move(doc));  // the caller's stream reports failures to Render
  return 0;
}

int page_dxf_strokes(const RenderConf& conf, OutputStream& out, std::span<const Stroke> strokes,
                     const StrokeStyle& /*style*/, const imgInfo& info) {
  const PageFrame f = pageFrame(info);
  std::string doc = dxfDrawing({conf.Color}, info, [&](DL_Dxf& dxf, StringWriter& dw) {
    const DL_Attributes attr = attributesFor(conf.Color);
    for (const Stroke& s : strokes) {
      if (s.Segments.empty()) {  // a dot
        const DPoint p = f.map(s.Start);
        dxf.writePoint(dw, DL_PointData(p.X, p.Y, 0), attr);
        continue;
      }
      std::vector<DPoint> pts{f.map(s.Start)};
      if (conf.Dxf.Flatten) {
        for (const StrokeSegment& seg : s.Segments) {
          const DPoint p0 = pts.back(), p1 = f.map(seg.C1), p2 = f.map(seg.C2), p3 = f.map(seg.End);
          const int64_t steps = bezierSteps(p0, p1, p2, p3, flattenTolerance);
          for (int64_t k = 1; k < steps; ++k) {
            pts.push_back(bezierPoint(p0, p1, p2, p3, static_cast<double>(k) / steps));
          }
          pts.push_back(p3);
        }
        // A closed polyline does not repeat its start.
        if (s.Closed && pts.size() > 1) pts.pop_back();
        writePolyline(dxf, dw, pts, attr, s.Closed);
      } else {
        for (const StrokeSegment& seg : s.Segments) {
          for (const DPoint p : {seg.C1, seg.C2, seg.End}) pts.push_back(f.map(p));
        }
        writeBezierSpline(dxf, dw, pts, s.Closed, attr);
      }
    }
  });
  (void)out.WriteOwned(std::move(doc));  // the caller's stream reports failures to Render
  return 0;
}

}  // namespace tracelib::detail
