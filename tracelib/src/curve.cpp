/*
 * Sets up a private curve's per-vertex arrays for n vertices, and fills a public Curve with a
 * private curve's N, Tag and C.
 */
#include "curve.h"

namespace tracelib::detail {

int privcurve_init(privCurve& curve, int64_t n) {
  // Assigning the arrays below keeps a reused curve's capacity.
  curve.N = 0;
  curve.Alphacurve = 0;
  // A negative n clears the whole curve and returns 1, the same status a failed allocation gives.
  if (n < 0) {
    curve = privCurve{};
    return 1;
  }
  curve.N = n;
  const auto count = static_cast<size_t>(n);
  return allocStatus([&] {
    curve.Tag.assign(count, 0);
    curve.C.assign(count, {});
    curve.Vertex.assign(count, {});
    curve.Alpha.assign(count, 0.0);
    curve.Alpha0.assign(count, 0.0);
    curve.Beta.assign(count, 0.0);
    return 0;
  });
}

void privcurve_to_curve(const privCurve& pc, Curve& c) {
  c.N = pc.N;
  c.Tag = pc.Tag;
  c.C = pc.C;
}

}  // namespace tracelib::detail
