// Outlines moved inward by half the stroke width: traced shapes keep their
// orientation and shrink (holes grow) by the inset distance.
#include "outline_inset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tracelib/trace.h"

namespace curvelle {
namespace {

// A bitmap from text rows, top row first, '#' black.
tracelib::Bitmap bitmapOf(const std::vector<std::string>& rows) {
  const auto h = static_cast<int64_t>(rows.size());
  const auto w = static_cast<int64_t>(rows[0].size());
  tracelib::Bitmap bm = tracelib::NewBitmap(w, h).value();
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      if (rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#') bm.Put(x, h - 1 - y, true);
    }
  }
  return bm;
}

std::vector<std::string> block(int w, int h, int margin) {
  std::vector<std::string> rows(static_cast<size_t>(h + 2 * margin),
                                std::string(static_cast<size_t>(w + 2 * margin), '.'));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      rows[static_cast<size_t>(y + margin)][static_cast<size_t>(x + margin)] = '#';
  }
  return rows;
}

std::vector<std::string> disc(int r) {
  const int n = 2 * r + 4;
  std::vector<std::string> rows(static_cast<size_t>(n), std::string(static_cast<size_t>(n), '.'));
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double dx = x + 0.5 - n / 2.0;
      const double dy = y + 0.5 - n / 2.0;
      if (dx * dx + dy * dy <= r * r) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
    }
  }
  return rows;
}

struct Traced {
  tracelib::PathList paths;
  std::vector<double> areas;  // per path in list order, signed
};

Traced trace(const std::vector<std::string>& rows, int64_t turdSize) {
  tracelib::Config config = tracelib::DefaultConfig();
  config.TurdSize = turdSize;
  config.Lean = true;
  Traced t;
  tracelib::TraceResult r = tracelib::Trace(bitmapOf(rows), &config);
  EXPECT_FALSE(r.Err);
  t.paths = std::move(r.Paths);
  for (const tracelib::Path* p = t.paths.first(); p != nullptr; p = p->Next) {
    t.areas.push_back(curveArea(p->Curve));
  }
  return t;
}

TEST(OutlineInset, ShapesShrinkAndHolesGrowByTheDistance) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int64_t turdSize;
    // Per path in list order: the enclosed area after the inset, where 0
    // stands for the offset of a smooth convex curve (area -+ d perimeter +
    // pi d^2); the tolerance is the mean distance of the edge from where it
    // should be, in pixels (area difference over perimeter). A negative
    // tolerance checks only orientation and direction.
    std::vector<double> after;
    double tolerance;
  };
  std::vector<std::string> ring = block(10, 10, 2);
  for (size_t y = 5; y < 9; ++y) ring[y].replace(5, 4, "....");
  const double square = 7.5 * 7.5;  // 8 x 8, a quarter pixel off each side
  const Case cases[] = {
      {"square: a square half a pixel narrower", block(8, 8, 2), 2, {square}, 1e-12},
      {"square with a rounded hole", ring, 2, {9.5 * 9.5, 0}, 0.05},
      {"disc of radius 12", disc(12), 2, {0}, 0.02},
      {"disc of radius 2", disc(2), 2, {0}, 0.1},
      {"one-pixel line", block(12, 1, 2), 2, {0}, -1},
      {"single pixel", block(1, 1, 2), 0, {0}, -1},
      {"two pixels", block(2, 1, 2), 0, {0}, -1},
      {"thin diagonal", {"#.....", ".#....", "..#...", "...#..", "....#.", ".....#"}, 0, {0}, -1},
  };
  const double d = kStrokeInset;
  for (const Case& c : cases) {
    Traced t = trace(c.rows, c.turdSize);
    const std::vector<double> before = t.areas;
    std::vector<double> lengths;
    for (const tracelib::Path* p = t.paths.first(); p != nullptr; p = p->Next) {
      lengths.push_back(curveLength(p->Curve));
    }
    insetOutlines(t.paths, d);
    size_t i = 0;
    for (tracelib::Path* p = t.paths.first(); p != nullptr; p = p->Next, ++i) {
      ASSERT_LT(i, c.after.size()) << c.name;
      const double area = curveArea(p->Curve);
      const double was = std::abs(before[i]);
      // Never turned over; a shape shrinks, a hole grows.
      EXPECT_GT(area * before[i], 0) << c.name << " path " << i;
      const bool shape = p->Sign == tracelib::SignPlus;
      if (shape) {
        EXPECT_LT(std::abs(area), was) << c.name << " path " << i;
      } else {
        EXPECT_GT(std::abs(area), was) << c.name << " path " << i;
      }
      if (c.tolerance < 0) continue;
      const double want = c.after[i] > 0
                              ? c.after[i]
                              : was + (shape ? -d : d) * lengths[i] + std::numbers::pi * d * d;
      EXPECT_NEAR(std::abs(area), want, lengths[i] * c.tolerance) << c.name << " path " << i;
    }
    EXPECT_EQ(i, c.after.size()) << c.name;
  }
}

}  // namespace
}  // namespace curvelle
