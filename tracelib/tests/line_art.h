// Line art drawn by the tests: strokes of a given width around known centre
// lines, so that a centre-line trace can be measured against the truth.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tracelib/bitmap.h"
#include "tracelib/centerline.h"
#include "tracelib/path.h"

namespace tracelib::testing {

using Polyline = std::vector<DPoint>;

struct LineArt {
  std::string Name;
  std::vector<Polyline> Lines;  // centre lines as drawn (a circle repeats its start)
  int Strokes = 0;              // runs between ends and junctions
  int Ends = 0;
};

inline double segmentDistance(DPoint p, DPoint a, DPoint b) {
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.X - a.X - t * dx, p.Y - a.Y - t * dy);
}

inline double distanceToLines(DPoint p, const std::vector<Polyline>& lines) {
  double best = 1e300;
  for (const Polyline& l : lines) {
    for (size_t k = 0; k + 1 < l.size(); ++k)
      best = std::min(best, segmentDistance(p, l[k], l[k + 1]));
    if (l.size() == 1) best = std::min(best, std::hypot(p.X - l[0].X, p.Y - l[0].Y));
  }
  return best;
}

// Round-capped strokes: a pixel is black when its centre lies within
// width / 2 of a centre line.
inline Bitmap drawLines(const std::vector<Polyline>& lines, double width, int64_t w, int64_t h) {
  Bitmap bm = NewBitmap(w, h).value();
  auto paint = [&](DPoint a, DPoint b) {
    const auto x0 = std::max<int64_t>(0, static_cast<int64_t>(std::min(a.X, b.X) - width));
    const auto x1 = std::min<int64_t>(w - 1, static_cast<int64_t>(std::max(a.X, b.X) + width));
    const auto y0 = std::max<int64_t>(0, static_cast<int64_t>(std::min(a.Y, b.Y) - width));
    const auto y1 = std::min<int64_t>(h - 1, static_cast<int64_t>(std::max(a.Y, b.Y) + width));
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t x = x0; x <= x1; ++x) {
        const DPoint c{static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5};
        if (segmentDistance(c, a, b) <= width / 2) bm.Put(x, y, true);
      }
    }
  };
  for (const Polyline& l : lines) {
    for (size_t k = 0; k + 1 < l.size(); ++k) paint(l[k], l[k + 1]);
    if (l.size() == 1) paint(l[0], l[0]);
  }
  return bm;
}

inline Polyline arc(DPoint centre, double radius, double fromDeg, double toDeg) {
  Polyline p;
  const int steps = 96;
  for (int k = 0; k <= steps; ++k) {
    const double a = (fromDeg + (toDeg - fromDeg) * k / steps) * M_PI / 180;
    p.push_back({centre.X + radius * std::cos(a), centre.Y + radius * std::sin(a)});
  }
  return p;
}

// Rotated about centre, and moved off the pixel grid a little so that no
// pixel centre lies exactly on a line's edge.
inline std::vector<Polyline> rotated(std::vector<Polyline> lines, DPoint centre, double deg) {
  const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180);
  for (Polyline& l : lines) {
    for (DPoint& p : l) {
      const double x = p.X - centre.X, y = p.Y - centre.Y;
      p = {centre.X + c * x - s * y + 0.13, centre.Y + s * x + c * y + 0.29};
    }
  }
  return lines;
}

// Points along every segment of a stroke, step at most `step` pixels apart.
inline std::vector<DPoint> strokeSamples(const Stroke& s, int perSegment = 12) {
  std::vector<DPoint> out{s.Start};
  DPoint from = s.Start;
  for (const StrokeSegment& seg : s.Segments) {
    for (int k = 1; k <= perSegment; ++k) {
      const double t = static_cast<double>(k) / perSegment, u = 1 - t;
      out.push_back({u * u * u * from.X + 3 * u * u * t * seg.C1.X + 3 * u * t * t * seg.C2.X +
                         t * t * t * seg.End.X,
                     u * u * u * from.Y + 3 * u * u * t * seg.C1.Y + 3 * u * t * t * seg.C2.Y +
                         t * t * t * seg.End.Y});
    }
    from = seg.End;
  }
  return out;
}

}  // namespace tracelib::testing
