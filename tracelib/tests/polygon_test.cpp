/*
 * Checks the polygon stage on small lattice paths built by blockPath. It covers the integer
 * helpers mod, floordiv and cyclic, and the prefix sums calc_sums stores relative to the first
 * point. It also covers the vertex indices polygonStages leaves in Po, with M as their count, and
 * the penalty3 cost of one straight segment between two boundary points.
 */
#include <gtest/gtest.h>

#include <vector>

#include "auxiliary.h"
#include "curve_fixtures.h"
#include "trace.h"

namespace tracelib {
namespace {

using detail::cyclic;
using detail::floordiv;
using detail::mod;
using testing::blockPath;
using testing::polygonStages;

// Both helpers round toward minus infinity, unlike C++ % and /, so mod stays in [0, n): -6 = -2 *
// 5 + 4 gives floordiv -2 and mod 4.
TEST(Auxiliary, ModFloordivAndCyclicFollowMathematicalDefinitions) {
  struct Case {
    int64_t a, n, mod, floordiv;
  };
  for (const Case& c : std::vector<Case>{{0, 5, 0, 0},
                                         {4, 5, 4, 0},
                                         {5, 5, 0, 1},
                                         {12, 5, 2, 2},
                                         {-1, 5, 4, -1},
                                         {-5, 5, 0, -1},
                                         {-6, 5, 4, -2},
                                         {-11, 5, 4, -3}}) {
    EXPECT_EQ(mod(c.a, c.n), c.mod) << c.a << " mod " << c.n;
    EXPECT_EQ(floordiv(c.a, c.n), c.floordiv) << c.a << " / " << c.n;
  }
  struct CyclicCase {
    int64_t a, b, c;
    bool in;
  };
  // cyclic(a, b, c) holds when b lies in the half-open cyclic interval from a up to c: a <= b < c
  // when a <= c, otherwise b >= a or b < c. So 5,1,2 is inside and 3,3,3 is empty.
  for (const CyclicCase& c : std::vector<CyclicCase>{{2, 2, 5, true},
                                                     {2, 5, 5, false},
                                                     {2, 1, 5, false},
                                                     {5, 6, 2, true},
                                                     {5, 1, 2, true},
                                                     {5, 2, 2, false},
                                                     {5, 3, 2, false},
                                                     {3, 3, 3, false}}) {
    EXPECT_EQ(cyclic(c.a, c.b, c.c), c.in) << c.a << " " << c.b << " " << c.c;
  }
}

TEST(Polygon, SumsAreRelativeToTheFirstPointAndStartAtZero) {
  privpath_s pp = blockPath(2, 1);  // (0,1) (0,0) (1,0) (2,0) (2,1) (1,1)
  // After the shift, X0 and Y0 hold the first point (0,1) + (10,20), while Sums use coordinates
  // relative to it.
  for (Point& p : pp.Pt) p = {p.X + 10, p.Y + 20};
  ASSERT_EQ(detail::calc_sums(pp), 0);
  EXPECT_EQ(pp.X0, 10);
  EXPECT_EQ(pp.Y0, 21);
  // Sums has one more entry than there are points, entry k covering the first k relative points;
  // entry 6 gives X = 0+0+1+2+2+1 = 6 and X2 = 0+0+1+4+4+1 = 10.
  ASSERT_EQ(pp.Sums.size(), 7u);
  EXPECT_EQ(pp.Sums[0].X, 0.0);
  EXPECT_EQ(pp.Sums[0].Y2, 0.0);
  // Relative points: (0,0) (0,-1) (1,-1) (2,-1) (2,0) (1,0).
  EXPECT_EQ(pp.Sums[6].X, 6.0);
  EXPECT_EQ(pp.Sums[6].Y, -3.0);
  EXPECT_EQ(pp.Sums[6].X2, 10.0);
  EXPECT_EQ(pp.Sums[6].Xy, -3.0);
  EXPECT_EQ(pp.Sums[6].Y2, 3.0);
  EXPECT_EQ(pp.Sums[3].X, 1.0);
}

TEST(Polygon, SinglePixelHasFourVertices) {
  privpath_s pp = blockPath(1, 1);
  ASSERT_EQ(pp.Pt, (std::vector<Point>{{0, 1}, {0, 0}, {1, 0}, {1, 1}}));
  polygonStages(pp);
  // Each Lon value is the point before it cyclically, i + 3 mod 4, and all four points become
  // vertices.
  EXPECT_EQ(pp.Lon, (std::vector<int64_t>{3, 0, 1, 2}));
  EXPECT_EQ(pp.M, 4);
  EXPECT_EQ(pp.Po, (std::vector<int64_t>{0, 1, 2, 3}));
}

TEST(Polygon, BlocksGiveTheExpectedVertexIndices) {
  struct Case {
    int64_t w, h;
    std::vector<int64_t> po;
  };
  // An L by L square puts vertices at indices 0, L, 2L and 3L of its 4L boundary points; strips
  // one pixel high need only three.
  const std::vector<Case> cases = {
      {2, 2, {0, 2, 4, 6}},   {3, 3, {0, 3, 6, 9}},      {5, 5, {0, 5, 10, 15}},
      {8, 8, {0, 8, 16, 24}}, {13, 13, {0, 13, 26, 39}}, {2, 1, {0, 2, 4}},
      {3, 1, {0, 3, 5}},      {10, 1, {0, 6, 12}},
  };
  for (const Case& c : cases) {
    privpath_s pp = blockPath(c.w, c.h);
    polygonStages(pp);
    EXPECT_EQ(pp.M, static_cast<int64_t>(c.po.size())) << c.w << "x" << c.h;
    EXPECT_EQ(pp.Po, c.po) << c.w << "x" << c.h;
  }
}

TEST(Polygon, PenaltyIsZeroAlongAStraightRunAndGrowsOffIt) {
  privpath_s pp = blockPath(6, 2);
  ASSERT_EQ(detail::calc_sums(pp), 0);
  // Points 2..8 run along the bottom side.
  EXPECT_EQ(detail::penalty3(pp, 2, 8), 0.0);
  EXPECT_GT(detail::penalty3(pp, 0, 4), 0.0);
  // Edges through the end of the path back to its start.
  EXPECT_GT(detail::penalty3(pp, 12, 17), 0.0);
  // The boundary has 16 points, so index 16 is point 0 and the range 12..17 above ends at point 1,
  // past the corner (0,2).
  EXPECT_EQ(detail::penalty3(pp, 14, 16), 0.0);  // (2,2) (1,2) (0,2): along the top
}

}  // namespace
}  // namespace tracelib
