// calc_lon reuses searches along repeating staircases; its limits must be
// exactly those of the plain search from every point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "auxiliary.h"
#include "test_bitmaps.h"
#include "trace.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

using detail::cyclic;
using detail::floordiv;
using detail::mod;
using detail::sign;
using detail::xprod;

// The straight-run limits computed the plain way: a full search from every
// point, then the clean-up.
std::vector<int64_t> referenceLon(const std::vector<Point>& pt) {
  const auto n = static_cast<int64_t>(pt.size());
  std::vector<int64_t> nc(n), pivot(n);
  int64_t k = 0;
  for (int64_t i = n - 1; i >= 0; --i) {
    if (pt[i].X != pt[k].X && pt[i].Y != pt[k].Y) k = i + 1;
    nc[i] = k;
  }
  for (int64_t i = n - 1; i >= 0; --i) {
    int ct[4] = {0, 0, 0, 0};
    Point c0{}, c1{};
    const Point& nx = pt[mod(i + 1, n)];
    ++ct[(3 + 3 * (nx.X - pt[i].X) + (nx.Y - pt[i].Y)) / 2];
    k = nc[i];
    int64_t k1 = i;
    bool four = false;
    for (;;) {
      ++ct[(3 + 3 * sign(pt[k].X - pt[k1].X) + sign(pt[k].Y - pt[k1].Y)) / 2];
      if (ct[0] != 0 && ct[1] != 0 && ct[2] != 0 && ct[3] != 0) {
        pivot[i] = k1;
        four = true;
        break;
      }
      const Point cur{pt[k].X - pt[i].X, pt[k].Y - pt[i].Y};
      if (xprod(c0, cur) < 0 || xprod(c1, cur) > 0) break;
      if (std::abs(cur.X) > 1 || std::abs(cur.Y) > 1) {
        Point off{cur.X + ((cur.Y > 0 || (cur.Y == 0 && cur.X < 0)) ? 1 : -1),
                  cur.Y + ((cur.X < 0 || (cur.X == 0 && cur.Y < 0)) ? 1 : -1)};
        if (xprod(c0, off) >= 0) c0 = off;
        off = {cur.X + ((cur.Y < 0 || (cur.Y == 0 && cur.X < 0)) ? 1 : -1),
               cur.Y + ((cur.X > 0 || (cur.X == 0 && cur.Y < 0)) ? 1 : -1)};
        if (xprod(c1, off) <= 0) c1 = off;
      }
      k1 = k;
      k = nc[k1];
      if (!cyclic(k, i, k1)) break;
    }
    if (four) continue;
    const Point dk{sign(pt[k].X - pt[k1].X), sign(pt[k].Y - pt[k1].Y)};
    const Point cur{pt[k1].X - pt[i].X, pt[k1].Y - pt[i].Y};
    const int64_t a = xprod(c0, cur), b = xprod(c0, dk);
    const int64_t c = xprod(c1, cur), d = xprod(c1, dk);
    int64_t j = 10000000;
    if (b < 0) j = floordiv(a, -b);
    if (d > 0) j = std::min(j, floordiv(-c, d));
    pivot[i] = mod(k1 + j, n);
  }
  std::vector<int64_t> lon(n);
  int64_t j = pivot[n - 1];
  lon[n - 1] = j;
  for (int64_t i = n - 2; i >= 0; --i) {
    if (cyclic(i + 1, pivot[i], j)) j = pivot[i];
    lon[i] = j;
  }
  for (int64_t i = n - 1; i >= 0 && cyclic(mod(i + 1, n), j, lon[i]); --i) lon[i] = j;
  return lon;
}

// Floyd-Steinberg error diffusion of a grey function (0 black .. 1 white).
template <class F>
Bitmap dithered(int64_t w, int64_t h, F grey) {
  std::vector<double> v(static_cast<size_t>(w * h));
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) v[y * w + x] = grey(x, y);
  }
  std::vector<bool> black(v.size());
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const double old = v[y * w + x];
      const double nw = old < 0.5 ? 0.0 : 1.0;
      black[y * w + x] = nw == 0.0;
      const double e = old - nw;
      if (x + 1 < w) v[y * w + x + 1] += e * 7 / 16;
      if (y + 1 < h) {
        if (x > 0) v[(y + 1) * w + x - 1] += e * 3 / 16;
        v[(y + 1) * w + x] += e * 5 / 16;
        if (x + 1 < w) v[(y + 1) * w + x + 1] += e * 1 / 16;
      }
    }
  }
  return testing::bitmapFromFunction(w, h, [&](int64_t x, int64_t y) { return black[y * w + x]; });
}

struct Picture {
  std::string name;
  Bitmap bm;
};

std::vector<Picture> pictures() {
  std::vector<Picture> out;
  std::mt19937 rng(14);
  for (const double density : {0.2, 0.5, 0.8}) {
    std::bernoulli_distribution coin(density);
    out.push_back(
        {"random " + std::to_string(density),
         testing::bitmapFromFunction(97, 83, [&](int64_t, int64_t) { return coin(rng); })});
  }
  out.push_back({"checkerboard", testing::bitmapFromFunction(70, 61, [](int64_t x, int64_t y) {
                   return (x + y) % 2 == 0;
                 })});
  // A checkerboard with sparse defects breaks the repetition at odd places.
  std::bernoulli_distribution defect(0.01);
  out.push_back(
      {"checkerboard with defects", testing::bitmapFromFunction(90, 90, [&](int64_t x, int64_t y) {
         return ((x + y) % 2 == 0) != defect(rng);
       })});
  out.push_back({"dithered gradient", dithered(120, 90, [](int64_t x, int64_t y) {
                   return (static_cast<double>(x) + 0.3 * static_cast<double>(y)) / 160.0;
                 })});
  out.push_back({"dithered rings", dithered(110, 110, [](int64_t x, int64_t y) {
                   const double r =
                       std::hypot(static_cast<double>(x) - 55, static_cast<double>(y) - 50);
                   return 0.5 + 0.45 * std::sin(r / 6);
                 })});
  // Thick lines of many rational slopes: staircases with periods up to and
  // beyond the longest one reused.
  out.push_back(
      {"slanted bands", testing::bitmapFromFunction(160, 160, [](int64_t x, int64_t y) {
         for (const double s : {1.0, 0.5, 1.0 / 3, 2.0 / 5, 3.0 / 7, 5.0 / 13, 0.618, 7.0 / 19}) {
           const double d = static_cast<double>(y) - s * static_cast<double>(x) - 8;
           if (std::fmod(std::abs(d), 40.0) < 3 + 10 * s) return true;
         }
         return false;
       })});
  // Long smooth outlines, as upscaled text gives: searches pass many corners
  // and often run past the limit of the point after them.
  out.push_back({"smooth shapes", testing::bitmapFromFunction(260, 240, [](int64_t x, int64_t y) {
                   const double u = static_cast<double>(x) - 120;
                   const double v = static_cast<double>(y) - 110;
                   const double ring = std::hypot(u, 0.7 * v + 0.3 * u);
                   return (ring < 100 && ring > 60) || std::hypot(u - 20, v + 5) < 25;
                 })});
  return out;
}

// Plain searches' allowances: none, a few corners per point (switching to
// reuse part-way along long staircases), and unlimited.
const std::vector<std::pair<int64_t, int64_t>> kPlainAllowances = {
    {0, 0}, {1, 0}, {2, 5}, {4, 20}, {int64_t{1} << 40, 0}};

TEST(StraightRuns, LimitsEqualThePlainSearchOnEveryPath) {
  for (const Picture& pic : pictures()) {
    for (int64_t policy = 0; policy <= 6; ++policy) {
      Config config = DefaultConfig();
      config.TurdSize = 0;
      config.TurnPolicy = policy;
      config.OptiCurve = policy % 2 == 0;
      TraceResult r = Trace(pic.bm, &config);
      ASSERT_FALSE(r.Err.has_value()) << pic.name;
      int64_t paths = 0;
      for (Path* p = r.Paths.first(); p != nullptr; p = p->Next, ++paths) {
        const privpath_s& pp = *p->Priv;
        std::vector<Point> pts(pp.Pt.begin(), pp.Pt.begin() + pp.Len);
        const std::vector<int64_t> want = referenceLon(pts);
        ASSERT_EQ(pp.Lon, want) << pic.name << ", policy " << policy << ", path " << paths
                                << " of length " << pp.Len;
        // Reuse from the first point on, plain searches throughout, and
        // switches from one to the other part-way along the path.
        if (policy != 4) continue;
        for (const auto& [perPoint, base] : kPlainAllowances) {
          privpath_s copy;
          copy.Pt = pts;
          copy.Len = pp.Len;
          ASSERT_EQ(detail::calc_lon(copy, perPoint, base), 0);
          ASSERT_EQ(copy.Lon, want) << pic.name << ", path " << paths << ", plain allowance "
                                    << perPoint << " per point + " << base;
        }
      }
      EXPECT_GT(paths, 0) << pic.name;
    }
  }
}

// Hand-made paths that wrap: the repetition reaches the end of the point
// array and the search from the last points runs through the start.
TEST(StraightRuns, LimitsEqualThePlainSearchOnStaircaseOutlines) {
  for (const int64_t steps : {1, 2, 3, 40, 300}) {
    for (const int64_t rise : {1, 2, 3}) {
      // A parallelogram: down-right staircase, right edge, up-left staircase back.
      privpath_s pp;
      int64_t x = 0, y = steps * rise + 1;
      const auto add = [&](int64_t dx, int64_t dy) {
        pp.Pt.push_back({x, y});
        x += dx;
        y += dy;
      };
      add(0, -1);
      for (int64_t s = 0; s < steps; ++s) {
        for (int64_t r = 0; r < rise; ++r) add(0, -1);
        add(1, 0);
      }
      add(1, 0);
      add(0, 1);
      for (int64_t s = 0; s < steps; ++s) {
        for (int64_t r = 0; r < rise; ++r) add(0, 1);
        add(-1, 0);
      }
      add(-1, 0);
      ASSERT_EQ(x, 0);
      ASSERT_EQ(y, steps * rise + 1);
      pp.Len = static_cast<int64_t>(pp.Pt.size());
      const std::vector<int64_t> want = referenceLon(pp.Pt);
      ASSERT_EQ(detail::calc_lon(pp), 0);
      EXPECT_EQ(pp.Lon, want) << steps << " steps of rise " << rise;
      for (const auto& [perPoint, base] : kPlainAllowances) {
        ASSERT_EQ(detail::calc_lon(pp, perPoint, base), 0);
        EXPECT_EQ(pp.Lon, want) << steps << " steps of rise " << rise << ", plain allowance "
                                << perPoint << " per point + " << base;
      }
    }
  }
}

}  // namespace
}  // namespace tracelib
