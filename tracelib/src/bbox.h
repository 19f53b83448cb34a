// The exact extent of drawn curves along a direction, Bezier bulges included.
#pragma once

#include <array>

#include "tracelib/path.h"

namespace tracelib::detail {

struct interval_t {
  double Min = 0;
  double Max = 0;
};

inline interval_t interval(double min, double max) { return {min, max}; }
inline interval_t singleton(double x) { return {x, x}; }
inline void extend(interval_t& i, double x) {
  if (x < i.Min) {
    i.Min = x;
  } else if (x > i.Max) {
    i.Max = x;
  }
}
inline bool in_interval(const interval_t& i, double x) { return i.Min <= x && x <= i.Max; }
inline double iprod(DPoint a, DPoint b) { return a.X * b.X + a.Y * b.Y; }
// The cubic with coefficients x0..x3 at parameter t.
inline double bezier(double t, double x0, double x1, double x2, double x3) {
  const double s = 1 - t;
  return s * s * s * x0 + 3 * (s * s * t) * x1 + 3 * (t * t * s) * x2 + t * t * t * x3;
}

// x0 is the segment's start; it is not added (it is another segment's end).
void bezier_limits(double x0, double x1, double x2, double x3, interval_t& i);
void segment_limits(int tag, DPoint a, const std::array<DPoint, 3>& c, DPoint d, interval_t& i);
void curve_limits(const Curve& curve, DPoint d, interval_t& i);
// Over the Next chain; (0, 0) when no path has a segment. Paths without
// segments (only a failed trace leaves them) add nothing.
interval_t path_limits(const Path* paths, DPoint d);

// The first path on the Next chain that has at least one segment, or null.
const Path* firstMeasurable(const Path* paths);

}  // namespace tracelib::detail
