// Colour mode: moving traced outlines inward by half the stroke width.
#include "outline_inset.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <vector>

#include "tracelib/hypot.h"

namespace curvelle {
namespace {

using tracelib::DPoint;
using Triple = std::array<DPoint, 3>;

constexpr double kTiny = 1e-9;
// The longest offset of a point at a sharp turn, in distances: a miter grows
// without bound as the turn nears a reversal.
constexpr double kMiterLimit = 4.0;
// A shape shrinks by at most this share of its width (twice its area over
// its perimeter, the width of a long strip) on each side: a one-pixel line
// takes the whole distance, anything thinner less.
constexpr double kThinShare = 0.3;
// A handle shortened by the offset keeps at least this share of its length,
// so it never turns over at a tight corner.
constexpr double kShortestHandle = 0.25;

DPoint operator+(DPoint a, DPoint b) { return {a.X + b.X, a.Y + b.Y}; }
DPoint operator-(DPoint a, DPoint b) { return {a.X - b.X, a.Y - b.Y}; }
DPoint operator*(DPoint a, double k) { return {a.X * k, a.Y * k}; }
double dot(DPoint a, DPoint b) { return a.X * b.X + a.Y * b.Y; }
double cross(DPoint a, DPoint b) { return a.X * b.Y - a.Y * b.X; }
double length(DPoint a) { return tracelib::hypot(a.X, a.Y); }

// The first candidate that is not (nearly) a point, as a unit vector; zero
// when all are.
DPoint direction(std::initializer_list<DPoint> candidates) {
  for (DPoint v : candidates) {
    const double l = length(v);
    if (l > kTiny) return v * (1.0 / l);
  }
  return {};
}

bool isZero(DPoint v) { return v.X == 0 && v.Y == 0; }

// The offset of a point where the outline turns from inward normal a to
// inward normal b: distance from both offset lines, clamped at sharp turns.
DPoint miter(DPoint a, DPoint b, double distance) {
  if (isZero(a)) a = b;
  if (isZero(b)) b = a;
  const DPoint sum = a + b;
  const double l = length(sum);
  if (l < kTiny) return {};  // a full reversal (or no tangent): no side to move to
  // |sum| = 2 cos(half the turn); the miter is distance / cos(half the turn).
  const double reach = std::min(2.0 * distance / l, kMiterLimit * distance);
  return sum * (reach / l);
}

// Twice the signed area swept from the origin by the cubic p0..p3, exact:
// the integrand x y' - y x' is a polynomial of degree 5, which three-point
// Gauss-Legendre integrates exactly.
double cubicArea2(DPoint p0, DPoint p1, DPoint p2, DPoint p3) {
  static constexpr std::array<double, 3> kNodes = {0.5 - 0.3872983346207417, 0.5,
                                                   0.5 + 0.3872983346207417};
  static constexpr std::array<double, 3> kWeights = {5.0 / 18.0, 8.0 / 18.0, 5.0 / 18.0};
  double sum = 0;
  for (size_t k = 0; k < 3; ++k) {
    const double t = kNodes[k];
    const double u = 1 - t;
    const DPoint p =
        p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    const DPoint d = (p1 - p0) * (3 * u * u) + (p2 - p1) * (6 * u * t) + (p3 - p2) * (3 * t * t);
    sum += kWeights[k] * cross(p, d);
  }
  return sum;
}

double area(std::span<const Triple> c, std::span<const int> tag) {
  const size_t n = c.size();
  double twice = 0;
  for (size_t i = 0; i < n; ++i) {
    const DPoint s = c[(i + n - 1) % n][2];
    if (tag[i] == tracelib::Corner) {
      twice += cross(s, c[i][1]) + cross(c[i][1], c[i][2]);
    } else {
      twice += cubicArea2(s, c[i][0], c[i][1], c[i][2]);
    }
  }
  return twice / 2;
}

double perimeter(std::span<const Triple> c, std::span<const int> tag) {
  const size_t n = c.size();
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const DPoint s = c[(i + n - 1) % n][2];
    if (tag[i] == tracelib::Corner) {
      sum += length(c[i][1] - s) + length(c[i][2] - c[i][1]);
      continue;
    }
    DPoint last = s;
    for (int k = 1; k <= 16; ++k) {
      const double t = k / 16.0;
      const double u = 1 - t;
      const DPoint p = s * (u * u * u) + c[i][0] * (3 * u * u * t) + c[i][1] * (3 * u * t * t) +
                       c[i][2] * (t * t * t);
      sum += length(p - last);
      last = p;
    }
  }
  return sum;
}

// Writes the outline of c moved by distance towards the side given by
// side (+1 left of the direction of travel, -1 right) into out.
void offsetCurve(std::span<const Triple> c, std::span<const int> tag, double side, double distance,
                 std::span<Triple> out) {
  const size_t n = c.size();
  const auto prev = [n](size_t i) { return (i + n - 1) % n; };
  // Unit tangents where each segment starts and ends, and their inward normals.
  std::vector<DPoint> starts(n), ends(n);
  for (size_t i = 0; i < n; ++i) {
    const DPoint s = c[prev(i)][2];
    const DPoint e = c[i][2];
    if (tag[i] == tracelib::Corner) {
      starts[i] = direction({c[i][1] - s, e - s});
      ends[i] = direction({e - c[i][1], e - s});
    } else {
      starts[i] = direction({c[i][0] - s, c[i][1] - s, e - s});
      ends[i] = direction({e - c[i][1], e - c[i][0], e - s});
    }
  }
  const auto inward = [side](DPoint t) { return DPoint{-t.Y * side, t.X * side}; };
  std::vector<DPoint> moved(n);  // offset of each segment's end point
  for (size_t i = 0; i < n; ++i) {
    moved[i] = miter(inward(ends[i]), inward(starts[(i + 1) % n]), distance);
  }
  // A handle keeps its direction (the control point moves along the normal
  // at its end); it only shortens or lengthens by the end point's slide
  // along it, as the handle of a straight piece would. Keeping its length on
  // curves is close for radii of a pixel and more (measured: scaling it with
  // the offset curve's speed renders no closer to the pixels).
  const auto handle = [](DPoint control, DPoint end, DPoint endMoved, DPoint newEnd) {
    const DPoint h = control - end;
    const double l = length(h);
    if (l <= kTiny) return newEnd;
    const DPoint t = h * (1.0 / l);
    return newEnd + t * std::max(l - dot(endMoved, t), kShortestHandle * l);
  };
  for (size_t i = 0; i < n; ++i) {
    const DPoint s = c[prev(i)][2];
    const DPoint e = c[i][2];
    const DPoint newS = s + moved[prev(i)];
    const DPoint newE = e + moved[i];
    out[i] = c[i];
    if (tag[i] == tracelib::Corner) {
      out[i][1] = c[i][1] + miter(inward(starts[i]), inward(ends[i]), distance);
    } else {
      out[i][0] = handle(c[i][0], s, moved[prev(i)], newS);
      out[i][1] = handle(c[i][1], e, moved[i], newE);
    }
    out[i][2] = newE;
  }
}

}  // namespace

double curveArea(const tracelib::Curve& curve) { return area(curve.C, curve.Tag); }

double curveLength(const tracelib::Curve& curve) { return perimeter(curve.C, curve.Tag); }

void insetOutline(tracelib::Path& path, double distance) {
  const std::span<Triple> points = tracelib::EditablePoints(path);
  const std::span<const int> tag = path.Curve.Tag;
  if (points.empty() || tag.size() != points.size() || !(distance > 0)) return;
  const double before = area(points, tag);
  if (!(std::abs(before) > 0)) return;
  // Orientation is read from the curve itself: the filled side is the
  // inside of a '+' outline and the outside of a '-' one.
  const bool fillOnLeft = (before > 0) == (path.Sign == tracelib::SignPlus);
  const double side = fillOnLeft ? 1.0 : -1.0;
  if (path.Sign == tracelib::SignPlus) {
    const double around = perimeter(points, tag);
    if (around > 0) distance = std::min(distance, kThinShare * 2 * std::abs(before) / around);
  }
  const std::vector<Triple> original(points.begin(), points.end());
  for (const double share : {1.0, 0.5}) {
    offsetCurve(original, tag, side, distance * share, points);
    const double after = area(points, tag);
    // A shape narrower than twice the distance would turn over or vanish.
    if (after * before > 0 && std::abs(after) >= std::abs(before) / 8) return;
  }
  std::copy(original.begin(), original.end(), points.begin());
}

void insetOutlines(tracelib::PathList& paths, double distance) {
  for (tracelib::Path* p = paths.first(); p != nullptr; p = p->Next) insetOutline(*p, distance);
}

}  // namespace curvelle
