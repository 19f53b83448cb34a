/*
 * Tests smoothing. For each vertex, smooth computes alpha0 from the vertex and its neighbours,
 * tags it Corner or CurveTo against alphamax, and fills its control points. Square blocks run
 * through smoothStages give closed-form expectations, while curveWithVertices feeds smooth
 * directly; reverse and ddenom are checked as well.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "curve.h"
#include "curve_fixtures.h"
#include "trace.h"

namespace tracelib {
namespace {

using testing::blockPath;
using testing::smoothStages;

// Sizes a curve's arrays with privcurve_init and sets Vertex, so smooth can run without the
// earlier stages.
privCurve curveWithVertices(const std::vector<DPoint>& vertices) {
  privCurve c;
  EXPECT_EQ(detail::privcurve_init(c, static_cast<int64_t>(vertices.size())), 0);
  c.Vertex = vertices;
  return c;
}

// An L by L square has alpha0 = (1 - 2/L) / 0.75, and 0 for L up to 2. L = 8 gives exactly 1.0 and
// is the first side tagged Corner, while L = 7 gives 20/21 and stays an arc.
TEST(Smooth, SquaresAreCornersFromSideEightAndArcsBelow) {
  for (int64_t L = 1; L <= 12; ++L) {
    privpath_s pp = blockPath(L, L);
    smoothStages(pp);
    const privCurve& c = pp.Curve;
    const double alpha0 = L <= 2 ? 0.0 : (1 - 2.0 / static_cast<double>(L)) / 0.75;
    ASSERT_EQ(c.N, 4);
    EXPECT_EQ(c.Alphacurve, 1);
    for (int j = 0; j < 4; ++j) {
      EXPECT_EQ(c.Alpha0[j], alpha0) << "L=" << L;
      EXPECT_EQ(c.Tag[j], L >= 8 ? Corner : CurveTo) << "L=" << L;
      EXPECT_EQ(c.Beta[j], 0.5);
    }
  }
}

// For arcs, Alpha is alpha0 raised to at least 0.55: L = 3 gives 4/9, shown as 0.55, and L = 4
// gives 2/3. Corners keep alpha0, which is 16/15 at L = 10.
TEST(Smooth, AlphaIsClampedForArcsAndKeptForCorners) {
  struct Case {
    int64_t L;
    double alpha;
  };
  for (const Case& c : std::vector<Case>{
           {1, 0.55}, {3, 0.55}, {4, 2.0 / 3}, {7, 20.0 / 21}, {8, 1.0}, {10, 16.0 / 15}}) {
    privpath_s pp = blockPath(c.L, c.L);
    smoothStages(pp);
    for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(pp.Curve.Alpha[j], c.alpha) << "L=" << c.L;
  }
}

TEST(Smooth, SinglePixelBecomesFourArcsThroughTheSideMidpoints) {
  privpath_s pp = blockPath(1, 1);
  smoothStages(pp);
  const privCurve& c = pp.Curve;
  const std::vector<DPoint> mid = {{0, 0.5}, {0.5, 0}, {1, 0.5}, {0.5, 1}};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(c.Tag[j], CurveTo);
    EXPECT_EQ(c.Alpha0[j], 0.0);
    EXPECT_EQ(c.Alpha[j], 0.55);
    EXPECT_EQ(c.C[j][2], mid[j]) << j;
  }
  // Controls at (1 + 0.55) / 2 of the way from each neighbour to the vertex.
  EXPECT_DOUBLE_EQ(c.C[1][0].Y, 1 - 0.775);
  EXPECT_EQ(c.C[1][0].X, 0.0);
  EXPECT_DOUBLE_EQ(c.C[1][1].X, 1 - 0.775);
  EXPECT_EQ(c.C[1][1].Y, 0.0);
}

// A corner segment zeroes its first control, puts the vertex second and ends at the middle of the
// side to the next vertex.
TEST(Smooth, CornerSegmentsRunThroughTheVertex) {
  privpath_s pp = blockPath(9, 9);
  smoothStages(pp);
  const privCurve& c = pp.Curve;
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(c.C[j][0], (DPoint{}));
    EXPECT_EQ(c.C[j][1], c.Vertex[j]);
    EXPECT_EQ(c.C[j][2], (DPoint{(c.Vertex[j].X + c.Vertex[(j + 1) % 4].X) / 2,
                                 (c.Vertex[j].Y + c.Vertex[(j + 1) % 4].Y) / 2}));
  }
}

// These shapes never exceed alpha0 4/3, so an alphamax of 0 or below makes every vertex a Corner,
// and anything above 4/3 makes every vertex a CurveTo.
TEST(Smooth, AlphaMaxBoundsDecideEveryVertex) {
  struct Case {
    double alphamax;
    int tag;
  };
  // Two vertices: the neighbours of each coincide, so alpha is exactly 4/3.
  const std::vector<std::vector<DPoint>> shapes = {
      {{0, 1}, {0, 0}, {1, 0}, {1, 1}},
      {{0, 0}, {5, 0}, {5, 9}, {3, 2}, {0, 9}},
      {{0, 0}, {3, 1}},
      {{-0.4, 1}, {1, -0.3}, {2.4, 1}},
  };
  for (const Case& c : std::vector<Case>{
           {0.0, Corner}, {-1.0, Corner}, {4.0 / 3 + 1e-9, CurveTo}, {2.0, CurveTo}}) {
    for (const auto& vertices : shapes) {
      privCurve curve = curveWithVertices(vertices);
      detail::smooth(curve, c.alphamax);
      for (int64_t j = 0; j < curve.N; ++j) {
        EXPECT_EQ(curve.Tag[j], c.tag) << "alphamax " << c.alphamax << " vertex " << j;
        EXPECT_LE(curve.Alpha0[j], 4.0 / 3);
        EXPECT_EQ(curve.Beta[j], 0.5);
      }
    }
  }
  // With two vertices both neighbours are the same point, and alpha0 is exactly 4/3; it is
  // recorded even when alphamax 1.0 makes the vertex a corner.
  privCurve two = curveWithVertices({{0, 0}, {3, 1}});
  detail::smooth(two, 1.0);
  EXPECT_EQ(two.Alpha0[0], 4.0 / 3);
}

// reverse flips Vertex in place: an odd count keeps the middle vertex, and a single vertex stays.
TEST(Smooth, ReverseSwapsVerticesAndKeepsTheMiddleOne) {
  struct Case {
    std::vector<DPoint> in, out;
  };
  const std::vector<Case> cases = {
      {{{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {{4, 0}, {3, 0}, {2, 0}, {1, 0}}},
      {{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}},
      {{{1, 0}}, {{1, 0}}},
  };
  for (const Case& c : cases) {
    privCurve curve = curveWithVertices(c.in);
    curve.Alpha[0] = 0.25;
    detail::reverse(curve);
    EXPECT_EQ(curve.Vertex, c.out);
    EXPECT_EQ(curve.Alpha[0], 0.25);  // nothing but the vertices moves
  }
}

// ddenom is |dx| + |dy|: (1,1) to (-2,5) gives 3 + 4 = 7, and equal points give 0.
TEST(Smooth, DenominatorIsTheTaxicabDistance) {
  struct Case {
    DPoint p0, p2;
    double denom;
  };
  for (const Case& c : std::vector<Case>{{{0, 0}, {3, 4}, 7},
                                         {{1, 1}, {-2, 5}, 7},
                                         {{0, 0}, {0, -2.5}, 2.5},
                                         {{2, 2}, {2, 2}, 0}}) {
    EXPECT_EQ(detail::ddenom(c.p0, c.p2), c.denom);
  }
}

}  // namespace
}  // namespace tracelib
