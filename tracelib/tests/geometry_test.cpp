// Page geometry: sizes, margins and the frame of the path coordinates.
#include "geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <string>

#include "bbox.h"
#include "render_fixtures.h"
#include "tracelib/render.h"

namespace tracelib {
namespace {

using detail::calc_dimensions;
using detail::imgInfo;
using testing::addCurvePath;
using testing::addPolygonPath;
using testing::chain;
using testing::noPaths;
using testing::wideRect;

// Marks margins that calc_dimensions is expected to leave undetermined.
constexpr double unset = undefinedDim;

// A symmetric bulge from (0, 0) to (10, 0) whose control points reach
// y = 10 while the curve itself peaks at y = 7.5, closed by a corner.
PathList bulge() {
  PathList list;
  // The y values run 0, 10, 10, 0, so at t = 0.5 the curve is at 0.375 * 10 + 0.375 * 10 = 7.5,
  // below the control points' 10; the Corner then returns to (0,0) through (5,0).
  Path& p = addCurvePath(list, {
                                   {CurveTo, {DPoint{0, 10}, DPoint{10, 10}, DPoint{10, 0}}},
                                   {Corner, {DPoint{}, DPoint{5, 0}, DPoint{0, 0}}},
                               });
  chain(list, {&p});
  return list;
}

// Flat along y = 5, from x 2 to 8.
PathList flat() {
  PathList list;
  // A two-point polygon with no height at all, so the tight box gets its height from elsewhere.
  Path& p = addPolygonPath(list, {{2, 5}, {8, 5}});
  chain(list, {&p});
  return list;
}

// Mirrors the imgInfo fields and transform that CalcDimensions checks.
struct Expect {
  double Width, Height, Lmar, Rmar, Tmar, Bmar;
  std::array<double, 2> Bb, Orig, X, Y;
  double Scalex, Scaley;
};

struct GeometryCase {
  const char* name;
  int w, h;
  PathList (*paths)();
  std::function<void(RenderConf&)> set;
  Expect want;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

// Only the first flag varies; the fixed and non-fixed cases below show how it changes margins and
// scale.
BackendInfo pointBackend(bool fixed) { return BackendInfo{fixed, false}; }

// clang-format off
const GeometryCase geometryCases[] = {
    {"ZeroByZeroIsOneByOne", 0, 0, noPaths, [](RenderConf&) {},
     {1, 1, 0, 0, 0, 0, {1, 1}, {0, 0}, {1, 0}, {0, 1}, 1, 1}},
    {"DefaultFrame", 640, 480, noPaths, [](RenderConf&) {},
     {640, 480, 0, 0, 0, 0, {640, 480}, {0, 0}, {1, 0}, {0, 1}, 1, 1}},
    {"Stretch", 10, 8, noPaths, [](RenderConf& c) { c.Stretch = 2; },
     {10, 16, 0, 0, 0, 0, {10, 16}, {0, 0}, {1, 0}, {0, 2}, 1, 2}},
    {"WidthOnly", 10, 8, noPaths, [](RenderConf& c) { c.Width_d = {20, 0}; },
     {20, 16, 0, 0, 0, 0, {20, 16}, {0, 0}, {2, 0}, {0, 2}, 2, 2}},
    {"HeightOnlyWithUnitAndStretch", 20, 10, noPaths,
     [](RenderConf& c) {
       // 5 in unit 4 asks for a height of 20. The 10 rows stretched by 2 are already 20, so the
       // scale stays 1, the width stays 20 and only Scaley is 2.
       c.Height_d = {5, 4};
       c.Stretch = 2;
     },
     {20, 20, 0, 0, 0, 0, {20, 20}, {0, 0}, {1, 0}, {0, 2}, 1, 2}},
    {"ScaleFactorSx", 10, 8, noPaths, [](RenderConf& c) { c.Sx = 3; },
     {30, 24, 0, 0, 0, 0, {30, 24}, {0, 0}, {3, 0}, {0, 3}, 3, 3}},
    {"MirroredHeight", 10, 8, noPaths,
     [](RenderConf& c) {
       // A negative height mirrors the picture: Y becomes (0, -1) and the origin moves to (0, 8)
       // so the image stays inside its box.
       c.Width_d = {10, 0};
       c.Height_d = {-8, 0};
     },
     {10, -8, 0, 0, 0, 0, {10, 8}, {0, 8}, {1, 0}, {0, -1}, 1, -1}},
    {"PixelMargins", 10, 8, noPaths,
     [](RenderConf& c) {
       // Unit 0 falls back to the backend's default, here 1, giving 2; a unit of 3 makes the top
       // margin 1 * 3 = 3.
       c.Lmar_d = {2, 0};
       c.Tmar_d = {1, 3};
     },
     {10, 8, 2, 0, 3, 0, {10, 8}, {0, 0}, {1, 0}, {0, 1}, 1, 1}},
    {"TightBox", 200, 100, wideRect, [](RenderConf& c) { c.Tight = 1; },
     {90, 30, 0, 0, 0, 0, {90, 30}, {-10, -20}, {1, 0}, {0, 1}, 1, 1}},
    {"TightWithoutPaths", 200, 100, noPaths, [](RenderConf& c) { c.Tight = 1; },
     {200, 100, 0, 0, 0, 0, {200, 100}, {0, 0}, {1, 0}, {0, 1}, 1, 1}},
    {"TightBezierBulge", 20, 20, bulge, [](RenderConf& c) { c.Tight = 1; },
     {10, 7.5, 0, 0, 0, 0, {10, 7.5}, {0, 0}, {1, 0}, {0, 1}, 1, 1}},
    {"TightFlatCurve", 20, 20, flat, [](RenderConf& c) { c.Tight = 1; },
     {6, 1, 0, 0, 0, 0, {6, 1}, {-2, -4.5}, {1, 0}, {0, 1}, 1, 1}},
    {"Rotate90", 10, 8, noPaths, [](RenderConf& c) { c.Angle = 90; },
     {10, 8, 0, 0, 0, 0, {8, 10}, {8, 0}, {0, 1}, {-1, 0}, 1, 1}},
    {"Rotate90Tight", 200, 100, wideRect,
     [](RenderConf& c) {
       // With the tight 90x30 box rotated 90 degrees, the bounding box is 30x90 while the page
       // size stays 90x30.
       c.Angle = 90;
       c.Tight = 1;
     },
     {90, 30, 0, 0, 0, 0, {30, 90}, {50, -10}, {0, 1}, {-1, 0}, 1, 1}},
    {"PointBackendResolution", 10, 8, noPaths,
     [](RenderConf& c) {
       *c.Backend = pointBackend(false);
       // The expected scale is 0.5, so 10x8 pixels become 5x4, and the one-unit left margin
       // becomes 72.
       c.Rx = 144;
       c.Lmar_d = {1, 0};
     },
     {5, 4, 72, 0, 0, 0, {5, 4}, {0, 0}, {0.5, 0}, {0, 0.5}, 0.5, 0.5}},
    {"FixedPaperFit", 100, 50, noPaths, [](RenderConf& c) { *c.Backend = pointBackend(true); },
     {468, 234, 72, unset, unset, 279, {468, 234}, {0, 0}, {4.68, 0}, {0, 4.68}, 4.68, 4.68}},
    {"FixedBothSideMargins", 100, 50, noPaths,
     [](RenderConf& c) {
       *c.Backend = pointBackend(true);
       // The fixed-page numbers fit a page 612 wide (72 + 468 + 72) and 792 high (279 + 234 +
       // 279). Here 612 - 72 - 144 = 396 sets the width and scale 3.96, and the bottom margin is
       // (792 - 198) / 2 = 297.
       c.Lmar_d = {1, 0};
       c.Rmar_d = {2, 0};
     },
     {396, 198, 72, 144, unset, 297, {396, 198}, {0, 0}, {3.96, 0}, {0, 3.96}, 3.96, 3.96}},
    {"FixedOppositeMarginsOnly", 100, 50, noPaths,
     [](RenderConf& c) {
       *c.Backend = pointBackend(true);
       // The left margin comes out at 72, so the width is again 468; with the top fixed at 72, the
       // bottom takes the rest, 792 - 72 - 234 = 486.
       c.Rmar_d = {1, 0};
       c.Tmar_d = {1, 0};
     },
     {468, 234, 72, 72, 72, 486, {468, 234}, {0, 0}, {4.68, 0}, {0, 4.68}, 4.68, 4.68}},
    {"FixedRequestedWidthIsNotFitted", 100, 50, noPaths,
     [](RenderConf& c) {
       *c.Backend = pointBackend(true);
       // 2 units of 72 give 144 points, and this is not fitted to the page: scale 1.44, left
       // margin (612 - 144) / 2 = 234, bottom margin (792 - 72) / 2 = 360.
       c.Width_d = {2, 0};
     },
     {144, 72, 234, unset, unset, 360, {144, 72}, {0, 0}, {1.44, 0}, {0, 1.44}, 1.44, 1.44}},
};
// clang-format on

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, CalcDimensions) {
  const GeometryCase& c = GetParam();
  const PathList paths = c.paths();
  RenderConf conf = NewRenderConf();
  c.set(conf);
  imgInfo info;
  info.Pixwidth = c.w;
  info.Pixheight = c.h;
  calc_dimensions(conf, info, paths.first());

  // Zero pixel sizes are raised to 1, as the ZeroByZero case shows.
  EXPECT_EQ(info.Pixwidth, std::max(c.w, 1));
  EXPECT_EQ(info.Pixheight, std::max(c.h, 1));
  const Expect& e = c.want;
  const double tol = 1e-9;
  EXPECT_NEAR(info.Width, e.Width, tol);
  EXPECT_NEAR(info.Height, e.Height, tol);
  EXPECT_NEAR(info.Lmar, e.Lmar, tol);
  EXPECT_NEAR(info.Rmar, e.Rmar, tol);
  EXPECT_NEAR(info.Tmar, e.Tmar, tol);
  EXPECT_NEAR(info.Bmar, e.Bmar, tol);
  const detail::transT& t = info.Trans;
  for (int j = 0; j < 2; ++j) {
    EXPECT_NEAR(t.Bb[j], e.Bb[j], tol) << "Bb " << j;
    EXPECT_NEAR(t.Orig[j], e.Orig[j], tol) << "Orig " << j;
    EXPECT_NEAR(t.X[j], e.X[j], tol) << "X " << j;
    EXPECT_NEAR(t.Y[j], e.Y[j], tol) << "Y " << j;
  }
  EXPECT_NEAR(t.Scalex, e.Scalex, tol);
  EXPECT_NEAR(t.Scaley, e.Scaley, tol);
}

INSTANTIATE_TEST_SUITE_P(Settings, Geometry, ::testing::ValuesIn(geometryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, DoubleOfDimUsesItsUnitOrTheDefault) {
  // Unit 0 uses the default passed in (3 * 72 = 216); a nonzero unit multiplies (3 * 2.5 = 7.5).
  EXPECT_EQ(detail::double_of_dim({3, 0}, 72), 216);
  EXPECT_EQ(detail::double_of_dim({3, 2.5}, 72), 7.5);
  EXPECT_EQ(detail::double_of_dim({3, 0}, 1), 3);
}

// The measured extent of single Bezier segments matches a dense sampling of
// the curve: true extremes, never the control points.
TEST(Geometry, BezierLimitsReachTheCurvesExtremes) {
  // Each entry holds one coordinate of a segment's start, two control points and end.
  const std::array<double, 4> curves[] = {
      {0, 10, 10, 0},  // symmetric bulge
      {0, 10, 5, 0},   // lopsided bulge
      {0, -4, 9, 3},   // S shape, both ways out
      {5, 1, 2, 3},    // one control point outside
      {0, 1, 2, 3},    // straight, controls inside
      {2, 2, 2, 2},    // a point
  };
  for (const auto& x : curves) {
    // The interval starts at the start point, and the sampled range below starts there too;
    // bezier_limits must widen it to cover the whole segment, end included.
    detail::interval_t got = detail::singleton(x[0]);
    detail::bezier_limits(x[0], x[1], x[2], x[3], got);
    double lo = x[0];
    double hi = x[0];
    // 100001 evenly spaced samples; near a smooth extreme the sampling error stays far below the
    // 1e-6 tolerance.
    for (int k = 0; k <= 100000; ++k) {
      const double v = detail::bezier(k / 100000.0, x[0], x[1], x[2], x[3]);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    EXPECT_NEAR(got.Min, lo, 1e-6) << x[0] << " " << x[1] << " " << x[2] << " " << x[3];
    EXPECT_NEAR(got.Max, hi, 1e-6) << x[0] << " " << x[1] << " " << x[2] << " " << x[3];
  }
}

}  // namespace
}  // namespace tracelib
