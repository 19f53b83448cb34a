/*
 * Finds how far a chain of closed curves reaches along direction d. Each point is reduced to its
 * inner product with d, and an interval grows by segment ends, corner points and the interior
 * extremes of Bezier segments. path_limits seeds the interval from the first path with segments,
 * and curve_limits feeds each segment the previous one's end as its start.
 */
#include "bbox.h"

#include <cmath>

namespace tracelib::detail {

void bezier_limits(double x0, double x1, double x2, double x3, interval_t& i) {
  extend(i, x3);
  // A cubic stays within the range of its four values, and its ends are added by this call or by
  // the segment ending at x0, so inner values already inside add nothing.
  if (in_interval(i, x1) && in_interval(i, x2)) return;
  // Extremes are where the derivative A t^2 + B t + C vanishes.
  const double A = -3 * x0 + 9 * x1 - 9 * x2 + 3 * x3;
  const double B = 6 * x0 - 12 * x1 + 6 * x2;
  const double C = -3 * x0 + 3 * x1;
  auto add = [&](double t) {
    if (t > 0 && t < 1) extend(i, bezier(t, x0, x1, x2, x3));
  };
  if (A == 0) {
    // A linear derivative (x3 - x0 == 3 (x2 - x1), as in every symmetric
    // bulge): its one root is an extreme too.
    if (B != 0) add(-C / B);
    return;
  }
  // With D <= 0 the derivative never changes sign inside, so there is no interior extreme.
  const double D = B * B - 4 * A * C;
  if (D > 0) {
    const double r = std::sqrt(D);
    add((-B - r) / (2 * A));
    add((-B + r) / (2 * A));
  }
}

void segment_limits(int tag, DPoint a, const std::array<DPoint, 3>& c, DPoint d, interval_t& i) {
  if (tag == Corner) {
    extend(i, iprod(c[1], d));
    extend(i, iprod(c[2], d));
  } else if (tag == CurveTo) {
    bezier_limits(iprod(a, d), iprod(c[0], d), iprod(c[1], d), iprod(c[2], d), i);
  }
}

void curve_limits(const Curve& curve, DPoint d, interval_t& i) {
  const int64_t n = curve.N;
  if (n <= 0) return;
  // The curve is closed: its first segment starts at the last segment's end.
  segment_limits(curve.Tag[0], curve.C[n - 1][2], curve.C[0], d, i);
  for (int64_t k = 1; k < n; ++k) {
    segment_limits(curve.Tag[k], curve.C[k - 1][2], curve.C[k], d, i);
  }
}

const Path* firstMeasurable(const Path* paths) {
  for (const Path* p = paths; p != nullptr; p = p->Next) {
    if (p->Curve.N > 0) return p;
  }
  return nullptr;
}

interval_t path_limits(const Path* paths, DPoint d) {
  const Path* first = firstMeasurable(paths);
  if (first == nullptr) return interval(0, 0);
  // Seeding with a real point keeps a drawing that lies far from 0 from being stretched to include
  // 0.
  interval_t i = singleton(iprod(first->Curve.C[0][2], d));
  for (const Path* p = first; p != nullptr; p = p->Next) curve_limits(p->Curve, d, i);
  return i;
}

}  // namespace tracelib::detail
