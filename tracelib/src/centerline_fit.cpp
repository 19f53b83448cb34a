#include "centerline_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tracelib::detail {

namespace {

DPoint operator+(DPoint a, DPoint b) { return {a.X + b.X, a.Y + b.Y}; }
DPoint operator-(DPoint a, DPoint b) { return {a.X - b.X, a.Y - b.Y}; }
DPoint operator*(double s, DPoint a) { return {s * a.X, s * a.Y}; }
double dot(DPoint a, DPoint b) { return a.X * b.X + a.Y * b.Y; }
double norm(DPoint a) { return std::sqrt(dot(a, a)); }

DPoint unit(DPoint a) {
  const double n = norm(a);
  return n > 1e-12 ? (1.0 / n) * a : DPoint{0, 0};
}

struct Cubic {
  DPoint p0, p1, p2, p3;
  DPoint at(double t) const {
    const double s = 1 - t;
    return (s * s * s) * p0 + (3 * s * s * t) * p1 + (3 * s * t * t) * p2 + (t * t * t) * p3;
  }
  DPoint d1(double t) const {
    const double s = 1 - t;
    return (3 * s * s) * (p1 - p0) + (6 * s * t) * (p2 - p1) + (3 * t * t) * (p3 - p2);
  }
  DPoint d2(double t) const {
    return (6 * (1 - t)) * (p2 - 2 * p1 + p0) + (6 * t) * (p3 - 2 * p2 + p1);
  }
};

// Least-squares cubic with the given end tangents (unit vectors pointing
// into the piece) at parameters u (Schneider's construction).
Cubic leastSquaresCubic(const DPoint* p, const std::vector<double>& u, size_t n, DPoint t1,
                        DPoint t2) {
  double c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  const DPoint first = p[0], last = p[n - 1];
  for (size_t i = 0; i < n; ++i) {
    const double t = u[i], s = 1 - t;
    const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
    const DPoint a1 = b1 * t1, a2 = b2 * t2;
    c00 += dot(a1, a1);
    c01 += dot(a1, a2);
    c11 += dot(a2, a2);
    const DPoint rest = p[i] - ((b0 + b1) * first + (b2 + b3) * last);
    x0 += dot(a1, rest);
    x1 += dot(a2, rest);
  }
  const double det = c00 * c11 - c01 * c01;
  const double chord = norm(last - first);
  double alpha1 = chord / 3, alpha2 = chord / 3;
  if (std::fabs(det) > 1e-12) {
    const double a = (x0 * c11 - x1 * c01) / det;
    const double b = (c00 * x1 - c01 * x0) / det;
    // Control arms that vanish or run backwards: the plain third of the chord.
    if (a > 1e-6 * chord && b > 1e-6 * chord && a < 2 * chord && b < 2 * chord) {
      alpha1 = a;
      alpha2 = b;
    }
  }
  return {first, first + alpha1 * t1, last + alpha2 * t2, last};
}

double maxError(const Cubic& c, const DPoint* p, const std::vector<double>& u, size_t n,
                size_t& worst) {
  double most = 0;
  worst = n / 2;
  for (size_t i = 1; i + 1 < n; ++i) {
    const DPoint d = c.at(u[i]) - p[i];
    const double e = dot(d, d);
    if (e > most) {
      most = e;
      worst = i;
    }
  }
  return std::sqrt(most);
}

// One Newton step towards the closest parameter of every point.
void reparameterize(const Cubic& c, const DPoint* p, std::vector<double>& u, size_t n) {
  for (size_t i = 1; i + 1 < n; ++i) {
    const DPoint q = c.at(u[i]) - p[i];
    const DPoint d1 = c.d1(u[i]);
    const double den = dot(d1, d1) + dot(q, c.d2(u[i]));
    if (std::fabs(den) > 1e-12) u[i] = std::clamp(u[i] - dot(q, d1) / den, 0.0, 1.0);
  }
}

// Direction of the run at p[i] towards higher indices, over a few points.
DPoint tangentAt(const DPoint* p, size_t n, size_t i, bool forward) {
  const size_t reach = std::min<size_t>(3, n - 1);
  if (forward) return unit(p[std::min(n - 1, i + reach)] - p[i]);
  return unit(p[i >= reach ? i - reach : 0] - p[i]);
}

// Fits p[0..n-1], open, with free end tangents.
void fitOpen(const DPoint* p, size_t n, double tolerance, std::vector<StrokeSegment>& out) {
  if (n < 2) return;
  struct Piece {
    size_t first, last;
    DPoint t1, t2;
  };
  // Long runs start as pieces of at most kLongestPiece points, smooth where
  // they meet, so that a search that keeps splitting near one end stays
  // bounded by the piece's length rather than the run's.
  constexpr size_t kLongestPiece = 1024;
  std::vector<Piece> stack;
  const size_t chunks = (n - 1 + kLongestPiece - 1) / kLongestPiece;
  for (size_t c = chunks; c-- > 0;) {
    const size_t first = c * (n - 1) / chunks, last = (c + 1) * (n - 1) / chunks;
    auto across = [&](size_t at) {
      return unit(p[at > 0 ? at - 1 : 0] - p[std::min(n - 1, at + 1)]);
    };
    const DPoint t1 = first == 0 ? tangentAt(p, n, 0, true) : -1.0 * across(first);
    const DPoint t2 = last == n - 1 ? tangentAt(p, n, n - 1, false) : across(last);
    stack.push_back({first, last, t1, t2});
  }
  std::vector<double> u;
  while (!stack.empty()) {
    const Piece piece = stack.back();
    stack.pop_back();
    const DPoint* q = p + piece.first;
    const size_t m = piece.last - piece.first + 1;
    u.assign(m, 0.0);
    for (size_t i = 1; i < m; ++i) u[i] = u[i - 1] + norm(q[i] - q[i - 1]);
    const double total = u[m - 1];
    if (m == 2 || total <= 1e-12) {
      out.push_back(
          {q[0] + (1.0 / 3) * (q[m - 1] - q[0]), q[0] + (2.0 / 3) * (q[m - 1] - q[0]), q[m - 1]});
      continue;
    }
    for (double& v : u) v /= total;
    Cubic c = leastSquaresCubic(q, u, m, piece.t1, piece.t2);
    size_t worst = 0;
    double err = maxError(c, q, u, m, worst);
    for (int step = 0; step < 4 && err > tolerance && err < 4 * tolerance; ++step) {
      reparameterize(c, q, u, m);
      c = leastSquaresCubic(q, u, m, piece.t1, piece.t2);
      err = maxError(c, q, u, m, worst);
    }
    if (err <= tolerance) {
      out.push_back({c.p1, c.p2, c.p3});
      continue;
    }
    const size_t split = piece.first + std::clamp<size_t>(worst, 1, m - 2);
    const size_t lo = split > 0 ? split - 1 : 0;
    DPoint centre = unit(p[lo] - p[std::min(n - 1, split + 1)]);
    if (norm(centre) == 0) centre = unit(p[lo] - p[split]);
    // The right half goes first onto the stack so the left half comes out first.
    stack.push_back({split, piece.last, -1.0 * centre, piece.t2});
    stack.push_back({piece.first, split, piece.t1, centre});
  }
}

// Indices of sharp turns: the angle between the runs over `reach` points on
// each side exceeds about 55 degrees, and is the largest nearby.
std::vector<size_t> sharpTurns(const std::vector<DPoint>& p, bool closed) {
  const size_t n = p.size();
  constexpr size_t reach = 3;
  std::vector<size_t> found;
  if (n < 2 * reach + 1) return found;
  std::vector<double> cosine(n, 1.0);
  for (size_t i = 0; i < n; ++i) {
    if (!closed && (i < reach || i + reach >= n)) continue;
    const DPoint a = unit(p[i] - p[(i + n - reach) % n]);
    const DPoint b = unit(p[(i + reach) % n] - p[i]);
    cosine[i] = dot(a, b);
  }
  for (size_t i = 0; i < n; ++i) {
    if (cosine[i] > 0.57) continue;
    bool sharpest = true;
    for (size_t k = 1; k <= reach && sharpest; ++k) {
      const size_t before = (i + n - k) % n, after = (i + k) % n;
      if (cosine[before] < cosine[i] || cosine[after] <= cosine[i]) sharpest = false;
    }
    if (sharpest) found.push_back(i);
  }
  return found;
}

}  // namespace

std::vector<StrokeSegment> fitBezier(const std::vector<DPoint>& points, bool closed,
                                     const std::vector<size_t>& corners, double tolerance) {
  std::vector<StrokeSegment> out;
  const size_t n = points.size();
  if (n < 2) return out;
  // A light [1 2 1] smoothing takes out the pixel grid's steps.
  std::vector<DPoint> p(points);
  std::vector<uint8_t> fixed(n, 0);
  for (const size_t c : corners) fixed[c] = 1;
  for (size_t i = 0; i < n; ++i) {
    if ((!closed && (i == 0 || i + 1 == n)) || fixed[i] != 0) continue;
    const DPoint a = points[(i + n - 1) % n], b = points[(i + 1) % n];
    p[i] = 0.25 * (a + b) + 0.5 * points[i];
  }
  std::vector<size_t> cut = sharpTurns(p, closed);
  cut.insert(cut.end(), corners.begin(), corners.end());
  std::sort(cut.begin(), cut.end());
  cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
  if (!closed) {
    cut.erase(
        std::remove_if(cut.begin(), cut.end(), [n](size_t c) { return c == 0 || c + 1 >= n; }),
        cut.end());
  }
  if (closed) {
    // Start at a corner (or anywhere on a smooth loop) and come back to it.
    const size_t start = cut.empty() ? 0 : cut.front();
    std::rotate(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(start), p.end());
    for (size_t& c : cut) c = (c + n - start) % n;
    p.push_back(p.front());
    if (cut.empty()) {
      // A smooth loop: split in two halves so each piece has a start and an end.
      cut = {0, n / 2};
    }
  } else {
    cut.insert(cut.begin(), 0);
  }
  cut.push_back(p.size() - 1);
  for (size_t k = 0; k + 1 < cut.size(); ++k) {
    if (cut[k + 1] > cut[k]) fitOpen(p.data() + cut[k], cut[k + 1] - cut[k] + 1, tolerance, out);
  }
  if (!closed) out.back().End = points.back();  // exact, as the ends of joining strokes
  return out;
}

}  // namespace tracelib::detail
