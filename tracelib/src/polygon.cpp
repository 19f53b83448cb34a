// Optimal polygon: prefix sums, straight-run limits and the shortest
// polygon of least penalty.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "auxiliary.h"
#include "curve.h"
#include "trace.h"

namespace tracelib::detail {

int calc_sums(privpath_s& pp) {
  return allocStatus([&] {
    const int64_t n = pp.Len;
    pp.X0 = pp.Pt[0].X;
    pp.Y0 = pp.Pt[0].Y;
    pp.Sums.assign(static_cast<size_t>(n) + 1, sums_s{});
    for (int64_t k = 0; k < n; ++k) {
      const auto x = static_cast<double>(pp.Pt[k].X - pp.X0);
      const auto y = static_cast<double>(pp.Pt[k].Y - pp.Y0);
      const sums_s& s = pp.Sums[k];
      pp.Sums[k + 1] = {s.X + x, s.Y + y, s.X2 + x * x, s.Xy + x * y, s.Y2 + y * y};
    }
    return 0;
  });
}

namespace {

// Direction of a unit step (or of the signs of a longer one): 0 for -x,
// 1 for -y, 2 for +y, 3 for +x.
int64_t dirIndex(int64_t sx, int64_t sy) { return (3 + 3 * sx + sy) / 2; }

// The furthest point i sees along a straight subpath (before clean-up).
int64_t findPivot(const std::vector<Point>& pt, int64_t n, const std::vector<int64_t>& nextCorner,
                  int64_t i) {
  std::array<int64_t, 4> dirCount{};
  Point constraint0{};
  Point constraint1{};
  const Point& pi = pt[i];
  const Point& pnext = pt[mod(i + 1, n)];
  ++dirCount[dirIndex(pnext.X - pi.X, pnext.Y - pi.Y)];

  int64_t k = nextCorner[i];
  int64_t k1 = i;
  for (;;) {
    ++dirCount[dirIndex(sign(pt[k].X - pt[k1].X), sign(pt[k].Y - pt[k1].Y))];
    if (dirCount[0] && dirCount[1] && dirCount[2] && dirCount[3]) return k1;

    const Point cur{pt[k].X - pi.X, pt[k].Y - pi.Y};
    if (xprod(constraint0, cur) < 0 || xprod(constraint1, cur) > 0) break;

    if (!(std::abs(cur.X) <= 1 && std::abs(cur.Y) <= 1)) {
      Point off;
      off.X = cur.X + ((cur.Y > 0 || (cur.Y == 0 && cur.X < 0)) ? 1 : -1);
      off.Y = cur.Y + ((cur.X < 0 || (cur.X == 0 && cur.Y < 0)) ? 1 : -1);
      if (xprod(constraint0, off) >= 0) constraint0 = off;
      off.X = cur.X + ((cur.Y < 0 || (cur.Y == 0 && cur.X < 0)) ? 1 : -1);
      off.Y = cur.Y + ((cur.X > 0 || (cur.X == 0 && cur.Y < 0)) ? 1 : -1);
      if (xprod(constraint1, off) <= 0) constraint1 = off;
    }
    k1 = k;
    k = nextCorner[k1];
    if (!cyclic(k, i, k1)) break;
  }

  // k1 satisfied the constraints and k did not: find the last good point
  // on the run from k1 toward k.
  const Point dk{sign(pt[k].X - pt[k1].X), sign(pt[k].Y - pt[k1].Y)};
  const Point cur{pt[k1].X - pi.X, pt[k1].Y - pi.Y};
  const int64_t a = xprod(constraint0, cur);
  const int64_t b = xprod(constraint0, dk);
  const int64_t c = xprod(constraint1, cur);
  const int64_t d = xprod(constraint1, dk);
  int64_t j = 10000000;  // no bound
  if (b < 0) j = floordiv(a, -b);
  if (d > 0) j = std::min(j, floordiv(-c, d));
  return mod(k1 + j, n);
}

}  // namespace

int calc_lon(privpath_s& pp) {
  return allocStatus([&] {
    const int64_t n = pp.Len;
    const std::vector<Point>& pt = pp.Pt;
    std::vector<int64_t> nextCorner(static_cast<size_t>(n));
    std::vector<int64_t> pivot(static_cast<size_t>(n));

    int64_t k = 0;
    for (int64_t i = n - 1; i >= 0; --i) {
      if (pt[i].X != pt[k].X && pt[i].Y != pt[k].Y) k = i + 1;
      nextCorner[i] = k;
    }

    pp.Lon.assign(static_cast<size_t>(n), 0);
    for (int64_t i = n - 1; i >= 0; --i) pivot[i] = findPivot(pt, n, nextCorner, i);

    // Make the limits consistent: no point reaches beyond a later point's limit.
    std::vector<int64_t>& lon = pp.Lon;
    int64_t j = pivot[n - 1];
    lon[n - 1] = j;
    for (int64_t i = n - 2; i >= 0; --i) {
      if (cyclic(i + 1, pivot[i], j)) j = pivot[i];
      lon[i] = j;
    }
    for (int64_t i = n - 1; i >= 0 && cyclic(mod(i + 1, n), j, lon[i]); --i) lon[i] = j;
    return 0;
  });
}

double penalty3(const privpath_s& pp, int64_t i, int64_t j) {
  const int64_t n = pp.Len;
  const std::vector<sums_s>& S = pp.Sums;
  const std::vector<Point>& pt = pp.Pt;
  int64_t r = 0;
  if (j >= n) {
    j -= n;
    r = 1;
  }
  double x = S[j + 1].X - S[i].X;
  double y = S[j + 1].Y - S[i].Y;
  double x2 = S[j + 1].X2 - S[i].X2;
  double xy = S[j + 1].Xy - S[i].Xy;
  double y2 = S[j + 1].Y2 - S[i].Y2;
  if (r == 1) {
    x += S[n].X;
    y += S[n].Y;
    x2 += S[n].X2;
    xy += S[n].Xy;
    y2 += S[n].Y2;
  }
  const auto k = static_cast<double>(j + 1 - i + r * n);

  const double px = static_cast<double>(pt[i].X + pt[j].X) * 0.5 - static_cast<double>(pt[0].X);
  const double py = static_cast<double>(pt[i].Y + pt[j].Y) * 0.5 - static_cast<double>(pt[0].Y);
  const auto ey = static_cast<double>(pt[j].X - pt[i].X);
  const auto ex = static_cast<double>(-(pt[j].Y - pt[i].Y));

  const double a = (x2 - 2 * x * px) / k + px * px;
  const double b = (xy - x * py - y * px) / k + px * py;
  const double c = (y2 - 2 * y * py) / k + py * py;
  return std::sqrt(ex * ex * a + 2 * ex * ey * b + ey * ey * c);
}

int bestpolygon(privpath_s& pp) {
  return allocStatus([&] {
    const int64_t n = pp.Len;
    const auto size = static_cast<size_t>(n) + 1;
    std::vector<double> bestPen(size, 0.0);
    std::vector<int64_t> pred(size, 0);
    std::vector<int64_t> reach(size - 1, 0);
    std::vector<int64_t> backReach(size, 0);
    std::vector<int64_t> firstAt(size, 0);
    std::vector<int64_t> lastAt(size, 0);

    for (int64_t i = 0; i < n; ++i) {
      int64_t c = mod(pp.Lon[mod(i - 1, n)] - 1, n);
      if (c == i) c = mod(i + 1, n);
      reach[i] = c < i ? n : c;
    }

    for (int64_t i = 0, j = 1; i < n; ++i) {
      while (j <= reach[i]) {
        backReach[j] = i;
        ++j;
      }
    }

    // Greedy longest jumps give the least vertex count m and, forward and
    // backward, the window of points where vertex j can lie.
    int64_t m = 0;
    for (int64_t i = 0; i < n; i = reach[i]) firstAt[m++] = i;
    firstAt[m] = n;
    for (int64_t i = n, j = m; j > 0; --j) {
      lastAt[j] = i;
      i = backReach[i];
    }
    lastAt[0] = 0;

    bestPen[0] = 0;
    for (int64_t j = 1; j <= m; ++j) {
      for (int64_t i = lastAt[j]; i <= firstAt[j]; ++i) {
        double best = -1;
        for (int64_t k = firstAt[j - 1]; k >= backReach[i]; --k) {
          const double t = penalty3(pp, k, i) + bestPen[k];
          if (best < 0 || t < best) {  // ties keep the larger k
            pred[i] = k;
            best = t;
          }
        }
        bestPen[i] = best;
      }
    }

    pp.M = m;
    pp.Po.assign(static_cast<size_t>(m), 0);
    for (int64_t i = n, j = m - 1; i > 0 && j >= 0; --j) {
      i = pred[i];
      pp.Po[j] = i;
    }
    return 0;
  });
}

}  // namespace tracelib::detail
