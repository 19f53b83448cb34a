// Small numeric helpers shared by the curve stages.
#pragma once

#include <cstdint>

#include "tracelib/path.h"

namespace tracelib::detail {

// The cyclic index of a in 0..n-1 (n > 0).
inline int64_t mod(int64_t a, int64_t n) {
  if (a >= n) return a % n;
  if (a >= 0) return a;
  return n - 1 - ((-1 - a) % n);
}

// floor(a / d) for d > 0.
inline int64_t floordiv(int64_t a, int64_t d) { return a >= 0 ? a / d : -1 - ((-1 - a) / d); }

inline int64_t sign(int64_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
// NaN gives 0.
inline int64_t sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// True when b lies in the half-open cyclic interval [a, c).
inline bool cyclic(int64_t a, int64_t b, int64_t c) {
  if (a <= c) return a <= b && b < c;
  return a <= b || b < c;
}

inline int64_t xprod(Point p, Point q) { return p.X * q.Y - p.Y * q.X; }

// Twice the signed area of the triangle p0, p1, p2.
inline double dpara(DPoint p0, DPoint p1, DPoint p2) {
  const double x1 = p1.X - p0.X;
  const double y1 = p1.Y - p0.Y;
  const double x2 = p2.X - p0.X;
  const double y2 = p2.Y - p0.Y;
  return x1 * y2 - x2 * y1;
}

// The point at fraction lambda of the way from a to b.
inline DPoint aux_interval(double lambda, DPoint a, DPoint b) {
  return {a.X + lambda * (b.X - a.X), a.Y + lambda * (b.Y - a.Y)};
}

}  // namespace tracelib::detail
