// Curve optimisation: joins runs of smoothed segments that bend one way into
// single Bezier segments when they stay within tolerance.
#include <cmath>
#include <vector>

#include "auxiliary.h"
#include "curve.h"
#include "trace.h"

namespace tracelib::detail {

// Cross product of the vectors p0→p1 and p2→p3; its sign tells which way the second turns from the
// first.
double cprod(DPoint p0, DPoint p1, DPoint p2, DPoint p3) {
  const double x1 = p1.X - p0.X;
  const double y1 = p1.Y - p0.Y;
  const double x2 = p3.X - p2.X;
  const double y2 = p3.Y - p2.Y;
  return x1 * y2 - x2 * y1;
}

double iprod1(DPoint p0, DPoint p1, DPoint p2, DPoint p3) {
  const double x1 = p1.X - p0.X;
  const double y1 = p1.Y - p0.Y;
  const double x2 = p3.X - p2.X;
  const double y2 = p3.Y - p2.Y;
  return x1 * x2 + y1 * y2;
}

// Dot product of p0→p1 and p0→p2; it is negative when p2 lies behind p0 as seen along p0→p1.
double trace_iprod(DPoint p0, DPoint p1, DPoint p2) {
  const double x1 = p1.X - p0.X;
  const double y1 = p1.Y - p0.Y;
  const double x2 = p2.X - p0.X;
  const double y2 = p2.Y - p0.Y;
  return x1 * x2 + y1 * y2;
}

double ddist(DPoint p, DPoint q) {
  return std::sqrt((p.X - q.X) * (p.X - q.X) + (p.Y - q.Y) * (p.Y - q.Y));
}

// Point at parameter t of the cubic Bezier with control points p0..p3, in Bernstein form.
DPoint trace_bezier(double t, DPoint p0, DPoint p1, DPoint p2, DPoint p3) {
  const double s = 1 - t;
  return {s * s * s * p0.X + 3 * s * s * t * p1.X + 3 * s * t * t * p2.X + t * t * t * p3.X,
          s * s * s * p0.Y + 3 * s * s * t * p1.Y + 3 * s * t * t * p2.Y + t * t * t * p3.Y};
}

// Returns a parameter in [0, 1] where the Bezier's direction is parallel to q0→q1, or -1 if there
// is none. The cross product of the derivative with q0→q1 is the quadratic a t² + b t + c below.
// For example, A = 1, B = 0, C = -3 gives roots -1.366 and 0.366, so the result is 0.366.
double tangent(DPoint p0, DPoint p1, DPoint p2, DPoint p3, DPoint q0, DPoint q1) {
  const double A = cprod(p0, p1, q0, q1);
  const double B = cprod(p1, p2, q0, q1);
  const double C = cprod(p2, p3, q0, q1);

  const double a = A - 2 * B + C;
  const double b = -2 * A + 2 * B;
  const double c = A;
  const double disc = b * b - 4 * a * c;
  // A zero leading term is not solved as a linear equation; it counts as no tangent.
  if (a == 0 || disc < 0) return -1;

  const double root = std::sqrt(disc);
  const double r1 = (-b + root) / (2 * a);
  const double r2 = (-b - root) / (2 * a);
  if (r1 >= 0 && r1 <= 1) return r1;
  if (r2 >= 0 && r2 <= 1) return r2;
  return -1;  // also for NaN
}

// cos(179 degrees): the sharpest turn a joined run may make.
constexpr double Cos179 = -0.999847695156;

// Returns 1 if the segments from node i to node j (mod m) cannot become one Bezier. Otherwise it
// returns 0 and fills res. The new curve runs from C[i][2] to C[j][2], with its control points on
// the lines toward V[i+1] and V[j].
int opti_penalty(const privpath_s& pp, int64_t i, int64_t j, opti_t& res, double opttolerance,
                 std::span<const int64_t> convexity, std::span<const double> area_acc) {
  const privCurve& curve = pp.Curve;
  const int64_t m = curve.N;
  const std::vector<DPoint>& V = curve.Vertex;
  const auto& C = curve.C;

  if (i == j) return 1;  // a full loop is never one segment

  const int64_t i1 = mod(i + 1, m);
  const int64_t conv = convexity[i1];
  if (conv == 0) return 1;
  const double d = ddist(V[i], V[i1]);
  // Every vertex from i+1 through j must bend the same way. Every edge up to the one leaving j
  // must turn the same way from the first edge, by at most 179 degrees.
  for (int64_t k = i1; k != j;) {
    const int64_t k1 = mod(k + 1, m);
    const int64_t k2 = mod(k + 2, m);
    if (convexity[k1] != conv) return 1;
    if (sign(cprod(V[i], V[i1], V[k1], V[k2])) != conv) return 1;
    if (iprod1(V[i], V[i1], V[k1], V[k2]) < d * ddist(V[k1], V[k2]) * Cos179) return 1;
    k = k1;
  }

  const DPoint p0 = C[mod(i, m)][2];
  const DPoint p1 = V[mod(i + 1, m)];
  const DPoint p2 = V[mod(j, m)];
  const DPoint p3 = C[mod(j, m)][2];

  // A stretch that wraps past node 0 (i >= j) also adds the full-loop total area_acc[m].
  double area = area_acc[j] - area_acc[i] - dpara(V[0], C[i][2], C[j][2]) / 2;
  if (i >= j) area += area_acc[m];

  const double A1 = dpara(p0, p1, p2);
  const double A2 = dpara(p0, p1, p3);
  const double A3 = dpara(p0, p2, p3);
  const double A4 = A1 + A3 - A2;
  if (A2 == A1) return 1;

  const double t = A3 / (A3 - A4);
  const double s = A2 / (A2 - A1);
  const double A = A2 * t / 2.0;
  if (A == 0.0) return 1;

  // This inverts the area model of nodeAreas, 0.3 alpha (4 - alpha) = R, taking the smaller root.
  // R = 0.9 gives alpha = 1, R = 1.2 gives 2, and any R above 1.2 is rejected.
  const double R = area / A;
  const double under = 4 - R / 0.3;
  if (!(under >= 0)) return 1;  // negative or NaN
  const double alpha = 2 - std::sqrt(under);

  res.C[0] = aux_interval(t * alpha, p0, p1);
  res.C[1] = aux_interval(s * alpha, p3, p2);
  res.Alpha = alpha;
  res.T = t;
  res.S = s;
  res.Pen = 0;

  // The new segment must stay close to every polygon edge of the stretch.
  for (int64_t k = i1; k != j;) {
    const int64_t k1 = mod(k + 1, m);
    // This is the point of the new curve whose direction matches the edge. It must lie within
    // opttolerance of the edge line and project inside the edge, and its squared distance adds to
    // the penalty.
    const double tt = tangent(p0, res.C[0], res.C[1], p3, V[k], V[k1]);
    if (tt < -0.5) return 1;
    const DPoint pt = trace_bezier(tt, p0, res.C[0], res.C[1], p3);
    const double dd = ddist(V[k], V[k1]);
    if (dd == 0.0) return 1;
    const double d1 = dpara(V[k], V[k1], pt) / dd;
    if (std::fabs(d1) > opttolerance) return 1;
    if (trace_iprod(V[k], V[k1], pt) < 0 || trace_iprod(V[k1], V[k], pt) < 0) return 1;
    res.Pen += d1 * d1;
    k = k1;
  }

  // ...and must not cut inside the smoothed segments it replaces.
  for (int64_t k = i; k != j;) {
    const int64_t k1 = mod(k + 1, m);
    const double tt = tangent(p0, res.C[0], res.C[1], p3, C[k][2], C[k1][2]);
    if (tt < -0.5) return 1;
    const DPoint pt = trace_bezier(tt, p0, res.C[0], res.C[1], p3);
    const double dd = ddist(C[k][2], C[k1][2]);
    if (dd == 0.0) return 1;
    double d1 = dpara(C[k][2], C[k1][2], pt) / dd;
    // After the signs are flipped so that d2 is positive, the new curve may fall short of d2 by at
    // most opttolerance; any shortfall adds its square to the penalty.
    double d2 = dpara(C[k][2], C[k1][2], V[k1]) / dd * 0.75 * curve.Alpha[k1];
    if (d2 < 0) {
      d1 = -d1;
      d2 = -d2;
    }
    if (d1 < d2 - opttolerance) return 1;
    if (d1 < d2) res.Pen += (d1 - d2) * (d1 - d2);
    k = k1;
  }
  return 0;
}

// Gives the sign of the turn at each CurveTo vertex and 0 at corners, so opti_penalty rejects any
// stretch with a corner among vertices i+1 through j.
std::vector<int64_t> vertexConvexity(const privCurve& curve) {
  const int64_t m = curve.N;
  const std::vector<DPoint>& V = curve.Vertex;
  std::vector<int64_t> convexity(static_cast<size_t>(m), 0);
  for (int64_t i = 0; i < m; ++i) {
    if (curve.Tag[i] == CurveTo)
      convexity[i] = sign(dpara(V[mod(i - 1, m)], V[i], V[mod(i + 1, m)]));
  }
  return convexity;
}

// Prefix sums with m + 1 entries and areaAcc[0] = 0. Each CurveTo segment adds the model 0.3 alpha
// (4 - alpha) over its triangle plus a fan term from V[0].
std::vector<double> nodeAreas(const privCurve& curve) {
  const int64_t m = curve.N;
  const std::vector<DPoint>& V = curve.Vertex;
  const auto& C = curve.C;
  std::vector<double> areaAcc(static_cast<size_t>(m) + 1, 0.0);
  if (m == 0) return areaAcc;
  double area = 0.0;
  const DPoint origin = V[0];
  for (int64_t i = 0; i < m; ++i) {
    const int64_t i1 = mod(i + 1, m);
    if (curve.Tag[i1] == CurveTo) {  // corner segments add nothing
      const double alpha = curve.Alpha[i1];
      area += 0.3 * alpha * (4 - alpha) * dpara(C[i][2], V[i1], C[i1][2]) / 2;
      area += dpara(origin, C[i][2], C[i1][2]) / 2;
    }
    areaAcc[i + 1] = area;
  }
  return areaAcc;
}

// Dynamic programming over nodes 0..m, where node m is node 0 again, writes the fewest segments of
// least penalty to pp.Ocurve. Because 0 <= i and j <= m, node 0 always stays a segment end.
int opticurve(privpath_s& pp, double opttolerance) {
  return allocStatus([&] {
    const privCurve& curve = pp.Curve;
    const int64_t m = curve.N;
    const std::vector<DPoint>& V = curve.Vertex;
    const auto& C = curve.C;
    const auto nodes = static_cast<size_t>(m) + 1;

    std::vector<int64_t> pred(nodes, 0);
    std::vector<int64_t> len(nodes, 0);
    std::vector<double> pen(nodes, 0.0);
    std::vector<opti_t> fit(nodes);
    const std::vector<int64_t> convexity = vertexConvexity(curve);
    const std::vector<double> areaAcc = nodeAreas(curve);

    // Fewest segments first, then least penalty; ties keep the earlier choice.
    pred[0] = -1;
    pen[0] = 0;
    len[0] = 0;
    opti_t o;
    for (int64_t j = 1; j <= m; ++j) {
      // By default, segment j is kept as it is and adds no penalty.
      pred[j] = j - 1;
      pen[j] = pen[j - 1];
      len[j] = len[j - 1] + 1;
      for (int64_t i = j - 2; i >= 0; --i) {
        // Scanning stops at the first start i that cannot be joined to j.
        if (opti_penalty(pp, i, mod(j, m), o, opttolerance, convexity, areaAcc) != 0) break;
        if (len[j] > len[i] + 1 || (len[j] == len[i] + 1 && pen[j] > pen[i] + o.Pen)) {
          pred[j] = i;
          pen[j] = pen[i] + o.Pen;
          len[j] = len[i] + 1;
          fit[j] = o;
        }
      }
    }

    const int64_t om = len[m];
    privCurve& out = pp.Ocurve;
    if (privcurve_init(out, om) != 0) return 1;
    std::vector<double> segS(static_cast<size_t>(om), 0.0);
    std::vector<double> segT(static_cast<size_t>(om), 0.0);

    // Walks pred back from node m and fills output segments from the last; a copied segment counts
    // S = T = 1.
    for (int64_t i = om - 1, j = m; i >= 0; --i) {
      const int64_t jj = mod(j, m);
      if (pred[j] == j - 1) {
        out.Tag[i] = curve.Tag[jj];
        out.C[i] = C[jj];
        out.Vertex[i] = V[jj];
        out.Alpha[i] = curve.Alpha[jj];
        out.Alpha0[i] = curve.Alpha0[jj];
        out.Beta[i] = curve.Beta[jj];
        segS[i] = segT[i] = 1.0;
      } else {
        const opti_t& f = fit[j];
        out.Tag[i] = CurveTo;
        out.C[i][0] = f.C[0];
        out.C[i][1] = f.C[1];
        out.C[i][2] = C[jj][2];
        // The new vertex lies a fraction f.S of the way from the end point toward the old vertex.
        out.Vertex[i] = aux_interval(f.S, C[jj][2], V[jj]);
        out.Alpha[i] = out.Alpha0[i] = f.Alpha;
        segS[i] = f.S;
        segT[i] = f.T;
      }
      j = pred[j];
    }

    // Two copied neighbours give a Beta of 1 / (1 + 1) = 0.5.
    for (int64_t i = 0; i < om; ++i) out.Beta[i] = segS[i] / (segS[i] + segT[mod(i + 1, om)]);
    out.Alphacurve = 1;
    return 0;
  });
}

}  // namespace tracelib::detail
