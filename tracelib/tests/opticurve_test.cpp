/*
 * Tests opticurve, which joins runs of smoothed curve segments into fewer Bézier segments,
 * together with the Bézier helpers. smoothedPolygon builds a smoothed curve straight from polygon
 * vertices, and expectRotatedCopy checks the output when nothing is joined. endNodes maps each
 * optimised segment back to the smoothed node where it ends, so each joined run can be recomputed
 * with opti_penalty and compared field by field. Further cases check how tolerance affects the
 * segment count and which candidate runs are rejected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "curve.h"
#include "curve_fixtures.h"
#include "trace.h"

namespace tracelib {
namespace {

using testing::blockPath;
using testing::smoothStages;

// A smoothed curve through the given polygon vertices (no lattice points).
privpath_s smoothedPolygon(const std::vector<DPoint>& vertices, double alphamax) {
  privpath_s pp;
  EXPECT_EQ(detail::privcurve_init(pp.Curve, static_cast<int64_t>(vertices.size())), 0);
  pp.Curve.Vertex = vertices;
  detail::smooth(pp.Curve, alphamax);
  return pp;
}

std::vector<DPoint> regularPolygon(int n, double radius) {
  std::vector<DPoint> v;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    v.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return v;
}

// Segment i of the optimised curve equals smoothed segment (i + 1) mod N.
void expectRotatedCopy(const privpath_s& pp) {
  const privCurve& c = pp.Curve;
  const privCurve& o = pp.Ocurve;
  ASSERT_EQ(o.N, c.N);
  for (int64_t i = 0; i < o.N; ++i) {
    // With N = 4, output segment 3 must equal smoothed segment 0.
    const int64_t k = (i + 1) % c.N;
    EXPECT_EQ(o.Tag[i], c.Tag[k]) << i;
    EXPECT_EQ(o.C[i], c.C[k]) << i;
    EXPECT_EQ(o.Vertex[i], c.Vertex[k]) << i;
    EXPECT_EQ(o.Alpha[i], c.Alpha[k]) << i;
    EXPECT_EQ(o.Alpha0[i], c.Alpha0[k]) << i;
    // An unjoined segment counts S = T = 1, so Beta = 1 / (1 + 1) = 0.5.
    EXPECT_EQ(o.Beta[i], 0.5) << i;
  }
  EXPECT_EQ(o.Alphacurve, 1);
}

TEST(Opticurve, SquaresAreNeverMerged) {
  for (int64_t L : {1, 2, 5, 7, 8, 12}) {
    privpath_s pp = blockPath(L, L);
    smoothStages(pp);
    ASSERT_EQ(detail::opticurve(pp, 0.2), 0);
    SCOPED_TRACE(L);
    expectRotatedCopy(pp);
  }
}

TEST(Opticurve, CornerOnlyCurvesAreCopiedRotated) {
  privpath_s pp = smoothedPolygon(regularPolygon(12, 10), 0.0);
  ASSERT_EQ(detail::opticurve(pp, 0.2), 0);
  expectRotatedCopy(pp);
}

// Smoothed node (1..N) at which each optimised segment ends.
std::vector<int64_t> endNodes(const privpath_s& pp) {
  const privCurve& c = pp.Curve;
  const privCurve& o = pp.Ocurve;
  std::vector<int64_t> nodes;
  // Scans forward for the smoothed node whose end point matches exactly; node m stands for node 0,
  // so with m = 12, ends at nodes 3, 7 and 0 give {3, 7, 12}. A segment with no match pushes a
  // value above m.
  int64_t at = 1;
  for (int64_t i = 0; i < o.N; ++i) {
    while (at <= c.N && !(c.C[at % c.N][2] == o.C[i][2])) ++at;
    nodes.push_back(at++);
  }
  return nodes;
}

// The bottom corners (0, 0) and (40, 0), then 19 points of a half circle of radius 20 about (20,
// 40) between (40, 40) and (0, 40): 23 vertices in all.
std::vector<DPoint> roundedSquare() {
  std::vector<DPoint> v = {{0, 0}, {40, 0}, {40, 40}};
  for (int i = 1; i < 20; ++i) {
    const double a = std::numbers::pi * i / 20;
    v.push_back({20 + 20 * std::cos(a), 40 + 20 * std::sin(a)});
  }
  v.push_back({0, 40});
  return v;
}

TEST(Opticurve, JoinedRunsAreRebuiltInNodeOrderWithTheirBeta) {
  for (const auto& vertices : {regularPolygon(12, 12), regularPolygon(40, 12), roundedSquare()}) {
    privpath_s pp = smoothedPolygon(vertices, 1.0);
    ASSERT_EQ(detail::opticurve(pp, 0.2), 0);
    const privCurve& c = pp.Curve;
    const privCurve& o = pp.Ocurve;
    const int64_t m = c.N;
    SCOPED_TRACE(m);
    ASSERT_GT(o.N, 1);
    EXPECT_LT(o.N, m);
    const std::vector<int64_t> nodes = endNodes(pp);
    ASSERT_EQ(nodes.back(), m) << "the last segment ends at node 0";

    std::vector<double> segS, segT;
    for (int64_t i = 0; i < o.N; ++i) {
      const int64_t from = i == 0 ? 0 : nodes[i - 1];
      const int64_t to = nodes[i];
      ASSERT_LE(to, m);
      // A one-node run is copied from its end node and counts S = T = 1 in the Beta check.
      if (to - from == 1) {
        EXPECT_EQ(o.Tag[i], c.Tag[to % m]);
        EXPECT_EQ(o.C[i], c.C[to % m]);
        EXPECT_EQ(o.Vertex[i], c.Vertex[to % m]);
        segS.push_back(1.0);
        segT.push_back(1.0);
        continue;
      }
      detail::opti_t f;
      // opti_penalty returns 0 for a feasible run from..to and fills f with the control points,
      // alpha, penalty, S and T that are compared below.
      ASSERT_EQ(detail::opti_penalty(pp, from, to % m, f, 0.2, detail::vertexConvexity(c),
                                     detail::nodeAreas(c)),
                0);
      EXPECT_EQ(o.Tag[i], CurveTo);
      EXPECT_EQ(o.C[i][0], f.C[0]);
      EXPECT_EQ(o.C[i][1], f.C[1]);
      EXPECT_EQ(o.Alpha[i], f.Alpha);
      EXPECT_EQ(o.Alpha0[i], f.Alpha);
      segS.push_back(f.S);
      segT.push_back(f.T);
    }
    for (int64_t i = 0; i < o.N; ++i) {
      // Beta is this segment's S over S plus the next segment's T, wrapping at the end.
      EXPECT_EQ(o.Beta[i], segS[i] / (segS[i] + segT[(i + 1) % o.N])) << i;
    }
  }
}

TEST(Opticurve, LowerToleranceNeverJoinsMore) {
  const std::vector<DPoint> v = regularPolygon(40, 12);
  int64_t last = 0;
  for (double tolerance : {0.5, 0.2, 0.05, 0.0}) {
    privpath_s pp = smoothedPolygon(v, 1.0);
    ASSERT_EQ(detail::opticurve(pp, tolerance), 0);
    // Tolerance falls across the loop, so the segment count may only stay the same or grow.
    EXPECT_GE(pp.Ocurve.N, last) << tolerance;
    last = pp.Ocurve.N;
  }
}

TEST(Opticurve, ImpossibleCandidatesAreRejected) {
  privpath_s pp = smoothedPolygon(roundedSquare(), 1.0);
  const privCurve& c = pp.Curve;
  const auto convexity = detail::vertexConvexity(c);
  const auto areas = detail::nodeAreas(c);
  detail::opti_t f;
  EXPECT_EQ(detail::opti_penalty(pp, 5, 5, f, 0.2, convexity, areas), 1);  // full loop
  EXPECT_EQ(convexity[1], 0);                                              // (40, 0) is a corner
  // Run 0 to 2 crosses the corner at vertex 1, and run 5 to 5 is a whole loop; both are rejected
  // with 1. Run 4 to 6 on the arc is accepted.
  EXPECT_EQ(detail::opti_penalty(pp, 0, 2, f, 0.2, convexity, areas), 1);
  EXPECT_EQ(detail::opti_penalty(pp, 4, 6, f, 0.2, convexity, areas), 0);  // along the arc
  EXPECT_GE(f.Pen, 0.0);
}

TEST(BezierHelpers, PointsAndTangentsOfASegment) {
  const DPoint p0{0, 0}, p1{0, 3}, p2{4, 4}, p3{6, 0};
  EXPECT_EQ(detail::trace_bezier(0, p0, p1, p2, p3), p0);
  EXPECT_EQ(detail::trace_bezier(1, p0, p1, p2, p3), p3);
  // At t = 0.5 the weights are 1/8, 3/8, 3/8, 1/8: (0 + 0 + 12 + 6) / 8 = 2.25 and (0 + 9 + 12 +
  // 0) / 8 = 2.625.
  EXPECT_EQ(detail::trace_bezier(0.5, p0, p1, p2, p3), (DPoint{2.25, 2.625}));

  struct Case {
    DPoint q0, q1;
  };
  for (const Case& c : std::vector<Case>{
           {{0, 0}, {1, 0}}, {{5, 5}, {6, 4}}, {{0, 0}, {1, 1}}, {{0, 0}, {1, -1.5}}}) {
    const double t = detail::tangent(p0, p1, p2, p3, c.q0, c.q1);
    ASSERT_GE(t, 0.0);
    ASSERT_LE(t, 1.0);
    // The derivative at t is parallel to q0 -> q1.
    const double s = 1 - t;
    // d is the derivative at t divided by 3; its cross product with q0 → q1 must vanish.
    const DPoint d{s * s * (p1.X - p0.X) + 2 * s * t * (p2.X - p1.X) + t * t * (p3.X - p2.X),
                   s * s * (p1.Y - p0.Y) + 2 * s * t * (p2.Y - p1.Y) + t * t * (p3.Y - p2.Y)};
    EXPECT_NEAR(d.X * (c.q1.Y - c.q0.Y) - d.Y * (c.q1.X - c.q0.X), 0.0, 1e-9);
  }
  // No quadratic term (a = 0) and not-a-number input both give -1.
  EXPECT_EQ(detail::tangent(p0, {1, 1}, {2, 1}, {3, 0}, {0, 0}, {1, 0}), -1.0);
  // Every control point lies on the x-axis, so the derivative is never vertical and no t exists.
  EXPECT_EQ(detail::tangent({0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 0}, {0, 1}), -1.0);
  EXPECT_EQ(detail::tangent({0, 0}, {NAN, 0}, {2, 0}, {3, 0}, {0, 0}, {0, 1}), -1.0);
}

TEST(BezierHelpers, ProductsAndDistances) {
  const DPoint a{1, 2}, b{4, 6}, c{-1, 0}, d{2, 1};
  EXPECT_EQ(detail::ddist(a, b), 5.0);
  // cprod is (b − a) × (d − c) = (3, 4) × (3, 1) = −9; iprod1 is their dot product, 13;
  // trace_iprod dots b − a with c − a = (−2, −2), giving −14.
  EXPECT_EQ(detail::cprod(a, b, c, d), 3.0 * 1 - 3.0 * 4);
  EXPECT_EQ(detail::iprod1(a, b, c, d), 3.0 * 3 + 4.0 * 1);
  EXPECT_EQ(detail::trace_iprod(a, b, c), 3.0 * -2 + 4.0 * -2);
}

}  // namespace
}  // namespace tracelib
