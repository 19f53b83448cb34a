#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve.h"
#include "curve_fixtures.h"
#include "trace.h"

namespace tracelib {
namespace {

using testing::blockPath;
using testing::polygonStages;

privpath_s adjustedBlock(int64_t w, int64_t h) {
  privpath_s pp = blockPath(w, h);
  polygonStages(pp);
  EXPECT_EQ(detail::adjust_vertices(pp), 0);
  return pp;
}

TEST(PrivCurve, InitResetsAndZeroFillsEveryArray) {
  privCurve c;
  c.Alphacurve = 1;
  c.Vertex.assign(9, {1, 1});
  ASSERT_EQ(detail::privcurve_init(c, 3), 0);
  EXPECT_EQ(c.N, 3);
  EXPECT_EQ(c.Alphacurve, 0);
  EXPECT_EQ(c.Tag, (std::vector<int>(3, 0)));
  EXPECT_EQ(c.Vertex, (std::vector<DPoint>(3)));
  EXPECT_EQ(c.C.size(), 3u);
  EXPECT_EQ(c.Alpha, (std::vector<double>(3, 0.0)));
  EXPECT_EQ(c.Alpha0, (std::vector<double>(3, 0.0)));
  EXPECT_EQ(c.Beta, (std::vector<double>(3, 0.0)));
}

TEST(Adjust, SquareVerticesLandExactlyOnTheCorners) {
  for (int64_t L : {1, 2, 3, 4, 7, 8, 9, 20}) {
    const privpath_s pp = adjustedBlock(L, L);
    const auto l = static_cast<double>(L);
    EXPECT_EQ(pp.Curve.Vertex, (std::vector<DPoint>{{0, l}, {0, 0}, {l, 0}, {l, l}})) << "L=" << L;
  }
}

TEST(Adjust, TwoByOneBlockVerticesAreTheLineIntersections) {
  const privpath_s pp = adjustedBlock(2, 1);
  const std::vector<DPoint> expected = {{-1.0 / 3, 1}, {1, -1.0 / 3}, {7.0 / 3, 1}};
  ASSERT_EQ(pp.Curve.Vertex.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(pp.Curve.Vertex[i].X, expected[i].X, 1e-12) << "vertex " << i;
    EXPECT_NEAR(pp.Curve.Vertex[i].Y, expected[i].Y, 1e-12) << "vertex " << i;
  }
}

TEST(Adjust, OutlyingIntersectionsMoveOntoTheUnitSquaresSide) {
  // The 10 x 1 bar: the end intersections lie beyond their squares.
  const privpath_s pp = adjustedBlock(10, 1);
  ASSERT_EQ(pp.M, 3);
  EXPECT_EQ(pp.Curve.Vertex[0].X, -0.5);
  EXPECT_NEAR(pp.Curve.Vertex[0].Y, 0.70, 0.005);
  EXPECT_EQ(pp.Curve.Vertex[2].X, 10.5);
  EXPECT_NEAR(pp.Curve.Vertex[2].Y, pp.Curve.Vertex[0].Y, 1e-12);
}

TEST(Adjust, VerticesStayInTheUnitSquareAroundTheirLatticeVertex) {
  for (auto [w, h] : std::vector<std::pair<int64_t, int64_t>>{
           {1, 1}, {2, 1}, {1, 2}, {3, 1}, {10, 1}, {1, 10}, {40, 3}, {7, 2}}) {
    const privpath_s pp = adjustedBlock(w, h);
    for (int64_t i = 0; i < pp.M; ++i) {
      const Point& s = pp.Pt[pp.Po[i]];
      EXPECT_LE(std::fabs(pp.Curve.Vertex[i].X - static_cast<double>(s.X)), 0.5) << w << "x" << h;
      EXPECT_LE(std::fabs(pp.Curve.Vertex[i].Y - static_cast<double>(s.Y)), 0.5) << w << "x" << h;
    }
  }
}

TEST(Adjust, PointslopeFitsLinesAndReportsNoDirectionForAPoint) {
  privpath_s pp = blockPath(6, 2);  // points 2..8 run along the bottom, y = 0
  ASSERT_EQ(detail::calc_sums(pp), 0);
  const detail::LineFit bottom = detail::pointslope(pp, 2, 8);
  EXPECT_EQ(bottom.centre.X, 3.0);  // relative to (0, 2)
  EXPECT_EQ(bottom.centre.Y, -2.0);
  EXPECT_EQ(std::fabs(bottom.dir.X), 1.0);
  EXPECT_EQ(bottom.dir.Y, 0.0);
  // Indices outside 0..n-1 wrap: 14..17 is (2,2) (1,2) (0,2) (0,1).
  const detail::LineFit wrapped = detail::pointslope(pp, 14, 17);
  const detail::LineFit same = detail::pointslope(pp, -2, 1);
  EXPECT_EQ(wrapped.centre, same.centre);
  EXPECT_EQ(wrapped.dir, same.dir);
  EXPECT_DOUBLE_EQ(wrapped.centre.X, 0.75);
  const detail::LineFit point = detail::pointslope(pp, 3, 3);
  EXPECT_EQ(point.dir, (DPoint{0, 0}));
}

TEST(Adjust, SingularFormsGetOrthogonalLinesThroughTheLatticeVertex) {
  // A quadform of a point is its squared distance from the line (form of
  // x = 1 here).
  const detail::quadform_t xIsOne{{{1, 0, -1}, {0, 0, 0}, {-1, 0, 1}}};
  EXPECT_EQ(detail::quadform(xIsOne, {3, 7}), 4.0);
  EXPECT_EQ(detail::quadform(xIsOne, {1, -5}), 0.0);

  // Two edges on one line x = 0 meet at (0, 1): the added perpendicular
  // through the lattice vertex picks that vertex on the common line.
  privpath_s straight = blockPath(6, 2);
  ASSERT_EQ(detail::calc_sums(straight), 0);
  straight.M = 4;
  straight.Po = {0, 1, 2, 8};
  ASSERT_EQ(detail::adjust_vertices(straight), 0);
  EXPECT_NEAR(straight.Curve.Vertex[1].X, 0.0, 1e-12);
  EXPECT_NEAR(straight.Curve.Vertex[1].Y, 1.0, 1e-12);

  // Edges without direction (every point the same) give an all-zero form:
  // the added lines x = s.X and y = s.Y pin the vertex to the lattice point.
  privpath_s pp;
  pp.Pt = {{4, 4}, {4, 4}, {4, 4}};
  pp.Len = 3;
  pp.M = 3;
  pp.Po = {0, 1, 2};
  ASSERT_EQ(detail::calc_sums(pp), 0);
  ASSERT_EQ(detail::adjust_vertices(pp), 0);
  for (const DPoint& v : pp.Curve.Vertex) EXPECT_EQ(v, (DPoint{4, 4}));
}

}  // namespace
}  // namespace tracelib
