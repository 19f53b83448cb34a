#include "tracelib/hypot.h"

#include <cmath>
#include <limits>

namespace tracelib {

namespace {

// The rounded sqrt of ax² + ay² (ax >= ay > 0), then one Newton correction
// made from the rounding errors of the squares and the sum (the corrected
// method of Borges, "An Improved Algorithm for hypot(a, b)", 2019).
double corrected(double ax, double ay) {
  double h = std::sqrt(ax * ax + ay * ay);
  double t1;
  double t2;
  if (h <= 2.0 * ay) {
    const double delta = h - ay;
    t1 = ax * (2.0 * delta - ax);
    t2 = (delta - 2.0 * (ax - ay)) * delta;
  } else {
    const double delta = h - ax;
    t1 = 2.0 * delta * (ax - 2.0 * ay);
    t2 = (4.0 * delta - ay) * ay + delta * delta;
  }
  h -= (t1 + t2) / (2.0 * h);
  return h;
}

}  // namespace

double hypot(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<double>::infinity();
    return x + y;  // NaN
  }
  x = std::fabs(x);
  y = std::fabs(y);
  const double ax = x < y ? y : x;
  const double ay = x < y ? x : y;
  // Powers of two scale exactly: huge and tiny inputs are moved to where the
  // squares neither overflow nor underflow.
  constexpr double kScale = 0x1p-600;
  constexpr double kLarge = 0x1p+511;
  constexpr double kTiny = 0x1p-511;
  constexpr double kNegligible = 0x1p-54;  // ay below ax times this cannot change the sum
  if (ax > kLarge) {
    if (ay <= ax * kNegligible) return ax + ay;
    return corrected(ax * kScale, ay * kScale) / kScale;
  }
  if (ay < kTiny) {
    if (ax >= ay / kNegligible) return ax + ay;
    return corrected(ax / kScale, ay / kScale) * kScale;
  }
  if (ay <= ax * kNegligible) return ax + ay;
  return corrected(ax, ay);
}

}  // namespace tracelib
