// Corner detection and smoothing of the adjusted polygon.
#include <cmath>
#include <utility>

#include "auxiliary.h"
#include "trace.h"

namespace tracelib::detail {

// Only Vertex is reversed in place; the other per-vertex arrays are untouched, so this runs before
// smooth fills them.
void reverse(privCurve& curve) {
  const int64_t m = curve.N;
  for (int64_t i = 0, j = m - 1; i < j; ++i, --j) std::swap(curve.Vertex[i], curve.Vertex[j]);
}

Point dorth_infty(DPoint p0, DPoint p2) { return {-sign(p2.Y - p0.Y), sign(p2.X - p0.X)}; }

double ddenom(DPoint p0, DPoint p2) {
  const Point r = dorth_infty(p0, p2);
  return static_cast<double>(r.Y) * (p2.X - p0.X) - static_cast<double>(r.X) * (p2.Y - p0.Y);
}

void smooth(privCurve& curve, double alphamax) {
  const int64_t m = curve.N;
  const std::vector<DPoint>& v = curve.Vertex;
  for (int64_t i = 0; i < m; ++i) {
    const int64_t j = mod(i + 1, m);  // the vertex being decided
    const int64_t k = mod(i + 2, m);
    const DPoint p4 = aux_interval(0.5, v[k], v[j]);

    double alpha;
    const double denom = ddenom(v[i], v[k]);
    if (denom != 0.0) {
      // Example: dd = 2 gives alpha = (1 - 0.5) / 0.75 ≈ 0.667, while dd at or below 1 gives 0; a
      // zero denominator takes 4/3 instead.
      const double dd = std::fabs(dpara(v[i], v[j], v[k]) / denom);
      alpha = dd > 1 ? (1 - 1.0 / dd) : 0;
      alpha = alpha / 0.75;
    } else {
      alpha = 4.0 / 3.0;
    }
    // Alpha0 keeps the value before clamping; Alpha below gets the clamped one.
    curve.Alpha0[j] = alpha;

    // A corner keeps v[j] itself and p4 as its control points; C[j][0] is left unset.
    if (alpha >= alphamax) {
      curve.Tag[j] = Corner;
      curve.C[j][1] = v[j];
      curve.C[j][2] = p4;
    } else {
      // Clamping alpha to 0.55..1 keeps lambda between 0.775 and 1; alpha 0.667 gives lambda ≈
      // 0.833.
      if (alpha < 0.55) {
        alpha = 0.55;
      } else if (alpha > 1) {
        alpha = 1;
      }
      const double lambda = 0.5 + 0.5 * alpha;
      curve.C[j][0] = aux_interval(lambda, v[i], v[j]);
      curve.C[j][1] = aux_interval(lambda, v[k], v[j]);
      curve.C[j][2] = p4;
      curve.Tag[j] = CurveTo;
    }
    curve.Alpha[j] = alpha;
    curve.Beta[j] = 0.5;
  }
  curve.Alphacurve = 1;
}

}  // namespace tracelib::detail
