// Vertex adjustment: each polygon vertex moves to the point of the unit
// square around its lattice vertex that is closest to its two edge lines.
#include <cmath>
#include <vector>

#include "auxiliary.h"
#include "curve.h"
#include "trace.h"

namespace tracelib::detail {

double quadform(const quadform_t& Q, DPoint w) {
  const std::array<double, 3> v{w.X, w.Y, 1.0};
  double sum = 0.0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) sum += Q[r][c] * v[r] * v[c];
  }
  return sum;
}

LineFit pointslope(const privpath_s& pp, int64_t i, int64_t j) {
  const int64_t n = pp.Len;
  const std::vector<sums_s>& S = pp.Sums;
  int64_t r = 0;  // number of wraps around the path
  while (j >= n) {
    j -= n;
    r += 1;
  }
  while (i >= n) {
    i -= n;
    r -= 1;
  }
  while (j < 0) {
    j += n;
    r -= 1;
  }
  while (i < 0) {
    i += n;
    r += 1;
  }
  const auto rd = static_cast<double>(r);
  const double x = S[j + 1].X - S[i].X + rd * S[n].X;
  const double y = S[j + 1].Y - S[i].Y + rd * S[n].Y;
  const double x2 = S[j + 1].X2 - S[i].X2 + rd * S[n].X2;
  const double xy = S[j + 1].Xy - S[i].Xy + rd * S[n].Xy;
  const double y2 = S[j + 1].Y2 - S[i].Y2 + rd * S[n].Y2;
  const auto k = static_cast<double>(j + 1 - i + r * n);

  LineFit fit;
  fit.centre = {x / k, y / k};

  double a = (x2 - x * x / k) / k;
  const double b = (xy - x * y / k) / k;
  double c = (y2 - y * y / k) / k;

  const double lambda2 = (a + c + std::sqrt((a - c) * (a - c) + 4 * b * b)) / 2;
  a -= lambda2;
  c -= lambda2;

  double l;
  if (std::fabs(a) >= std::fabs(c)) {
    l = std::sqrt(a * a + b * b);
    if (l != 0) fit.dir = {-b / l, a / l};
  } else {
    l = std::sqrt(c * c + b * b);
    if (l != 0) fit.dir = {-c / l, b / l};
  }
  if (l == 0) fit.dir = {0, 0};  // both eigenvalues coincide
  return fit;
}

namespace {

// Adds the squared distance from the line through s perpendicular to the
// form's weaker direction, making a singular form solvable.
void addOrthogonalLine(quadform_t& Q, DPoint s) {
  std::array<double, 3> v;
  if (Q[0][0] > Q[1][1]) {
    v[0] = -Q[0][1];
    v[1] = Q[0][0];
  } else if (Q[1][1] != 0) {
    v[0] = -Q[1][1];
    v[1] = Q[1][0];
  } else {
    v[0] = 1;
    v[1] = 0;
  }
  const double d = v[0] * v[0] + v[1] * v[1];
  v[2] = -v[1] * s.Y - v[0] * s.X;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) Q[r][c] += v[r] * v[c] / d;
  }
}

// The minimum of Q on the boundary of the unit square around s, or s itself.
DPoint minimiseOnSquare(const quadform_t& Q, DPoint s) {
  double best = quadform(Q, s);
  DPoint at = s;
  const auto consider = [&](DPoint w) {
    const double cand = quadform(Q, w);
    if (cand < best) {
      best = cand;
      at = w;
    }
  };
  if (Q[0][0] != 0) {
    for (const double y : {s.Y - 0.5, s.Y + 0.5}) {
      const double x = -(Q[0][1] * y + Q[0][2]) / Q[0][0];
      if (std::fabs(x - s.X) <= 0.5) consider({x, y});
    }
  }
  if (Q[1][1] != 0) {
    for (const double x : {s.X - 0.5, s.X + 0.5}) {
      const double y = -(Q[1][0] * x + Q[1][2]) / Q[1][1];
      if (std::fabs(y - s.Y) <= 0.5) consider({x, y});
    }
  }
  consider({s.X - 0.5, s.Y - 0.5});
  consider({s.X - 0.5, s.Y + 0.5});
  consider({s.X + 0.5, s.Y - 0.5});
  consider({s.X + 0.5, s.Y + 0.5});
  return at;
}

// Exact arithmetic needs at most two added lines; the cap only guards
// against a form that rounding keeps singular.
constexpr int MaxAddedLines = 64;

}  // namespace

int adjust_vertices(privpath_s& pp) {
  return allocStatus([&] {
    const int64_t m = pp.M;
    const int64_t n = pp.Len;
    const std::vector<int64_t>& po = pp.Po;
    if (privcurve_init(pp.Curve, m) != 0) return 1;

    std::vector<quadform_t> q(static_cast<size_t>(m));
    for (int64_t i = 0; i < m; ++i) {
      int64_t j = po[mod(i + 1, m)];
      j = mod(j - po[i], n) + po[i];
      const LineFit fit = pointslope(pp, po[i], j);
      const double d = fit.dir.X * fit.dir.X + fit.dir.Y * fit.dir.Y;
      if (d == 0.0) {
        q[i] = quadform_t{};
        continue;
      }
      std::array<double, 3> v{fit.dir.Y, -fit.dir.X, 0.0};
      v[2] = -v[1] * fit.centre.Y - v[0] * fit.centre.X;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) q[i][r][c] = v[r] * v[c] / d;
      }
    }

    const auto x0 = static_cast<double>(pp.X0);
    const auto y0 = static_cast<double>(pp.Y0);
    for (int64_t i = 0; i < m; ++i) {
      const Point& lattice = pp.Pt[po[i]];
      const DPoint s{static_cast<double>(lattice.X - pp.X0),
                     static_cast<double>(lattice.Y - pp.Y0)};

      quadform_t Q;
      const quadform_t& before = q[mod(i - 1, m)];
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) Q[r][c] = before[r][c] + q[i][r][c];
      }

      DPoint w = s;
      for (int tries = 0;; ++tries) {
        const double det = Q[0][0] * Q[1][1] - Q[0][1] * Q[1][0];
        if (det != 0.0) {
          w.X = (-Q[0][2] * Q[1][1] + Q[1][2] * Q[0][1]) / det;
          w.Y = (Q[0][2] * Q[1][0] - Q[1][2] * Q[0][0]) / det;
          break;
        }
        if (tries == MaxAddedLines) break;  // w stays at the lattice vertex
        addOrthogonalLine(Q, s);
      }

      if (!(std::fabs(w.X - s.X) <= 0.5 && std::fabs(w.Y - s.Y) <= 0.5)) w = minimiseOnSquare(Q, s);
      pp.Curve.Vertex[i] = {w.X + x0, w.Y + y0};
    }
    return 0;
  });
}

}  // namespace tracelib::detail
