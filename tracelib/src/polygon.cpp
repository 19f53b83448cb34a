// Optimal polygon: prefix sums, straight-run limits and the shortest
// polygon of least penalty.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

// Where the straight-run search from one start point stands at the top of
// its loop: the last corner that passed, the next corner to test, the two
// constraint vectors and the directions seen (as bits).
struct WalkState {
  int64_t k1 = 0;
  int64_t k = 0;
  Point constraint0{};
  Point constraint1{};
  unsigned dirs = 0;
};

// What the search from one start point i left for the search from i - p:
// its state on first reaching a corner at or beyond `limit`, or its result
// when it ended before. Valid only when the search never wrapped around the
// end of the path before that moment.
struct WalkRecord {
  int64_t period = 0;  // 0: nothing to reuse
  int64_t limit = 0;
  bool usable = false;
  bool ended = false;
  int64_t pivot = 0;
  WalkState state;
};

// Longest period tried when reusing a search. Slanted staircases of small
// slope denominators (dithering, checkerboards) repeat with such periods.
constexpr int64_t MaxPeriod = 16;

// Corners the plain searches of a path may walk per point searched, on
// average (plus a start allowance), before the rest is worked with reuse.
constexpr int64_t PlainStepsPerPoint = 16;
constexpr int64_t PlainStepsBase = 1024;

// Narrows the two constraints with a corner at offset `cur` from the start
// that passed them (side0 >= 0, side1 <= 0 are its cross products with them).
inline void narrowConstraints(Point& constraint0, Point& constraint1, Point cur, int64_t side0,
                              int64_t side1) {
  if (cur.X <= 1 && cur.X >= -1 && cur.Y <= 1 && cur.Y >= -1) return;
  // Candidates are cur + (dx, dy) with unit dx, dy, so
  // xprod(constraint, candidate) = side + xprod(constraint, (dx, dy)).
  const int64_t dx0 = (cur.Y > 0 || (cur.Y == 0 && cur.X < 0)) ? 1 : -1;
  const int64_t dy0 = (cur.X < 0 || (cur.X == 0 && cur.Y < 0)) ? 1 : -1;
  if (side0 + constraint0.X * dy0 - constraint0.Y * dx0 >= 0) {
    constraint0 = {cur.X + dx0, cur.Y + dy0};
  }
  const int64_t dx1 = (cur.Y < 0 || (cur.Y == 0 && cur.X < 0)) ? 1 : -1;
  const int64_t dy1 = (cur.X > 0 || (cur.X == 0 && cur.Y < 0)) ? 1 : -1;
  if (side1 + constraint1.X * dy1 - constraint1.Y * dx1 <= 0) {
    constraint1 = {cur.X + dx1, cur.Y + dy1};
  }
}

// A corner at offset `cur` from the start satisfied the constraints and the
// next one, in direction `dk` (signs), did not: how many points past the
// corner still do.
inline int64_t pointsPastCorner(Point constraint0, Point constraint1, Point cur, Point dk) {
  const int64_t a = xprod(constraint0, cur);
  const int64_t b = xprod(constraint0, dk);
  const int64_t c = xprod(constraint1, cur);
  const int64_t d = xprod(constraint1, dk);
  int64_t j = 10000000;  // no bound
  if (b < 0) j = floordiv(a, -b);
  if (d > 0) j = std::min(j, floordiv(-c, d));
  return j;
}

struct LonTables {
  const Point* pt;
  int64_t n;
  const int64_t* nextCorner;
  const uint8_t* runDir;
};

// The search for the furthest point i sees along a straight subpath (before
// clean-up), continued from `s`, counting the corners it walks in `steps`.
// It records in `rec` the state at the first corner at or beyond rec.limit.
int64_t findPivot(const LonTables& t, int64_t i, WalkState s, WalkRecord& rec, int64_t& steps) {
  const Point* pt = t.pt;
  const Point pi = pt[i];
  bool recorded = false;
  bool wrapped = false;
  rec.usable = false;
  rec.ended = false;
  for (;; ++steps) {
    if (!recorded && s.k >= rec.limit && !wrapped) {
      recorded = true;
      rec.usable = true;
      rec.state = s;
    }
    s.dirs |= t.runDir[s.k1];
    if (s.dirs == 15) {
      if (!recorded && !wrapped) {
        rec.usable = rec.ended = true;
        rec.pivot = s.k1;
      }
      return s.k1;
    }

    const Point cur{pt[s.k].X - pi.X, pt[s.k].Y - pi.Y};
    const int64_t side0 = xprod(s.constraint0, cur);
    const int64_t side1 = xprod(s.constraint1, cur);
    if (side0 < 0 || side1 > 0) break;

    narrowConstraints(s.constraint0, s.constraint1, cur, side0, side1);
    s.k1 = s.k;
    s.k = t.nextCorner[s.k1];
    if (s.k <= s.k1) wrapped = true;
    if (!cyclic(s.k, i, s.k1)) break;
  }

  // k1 satisfied the constraints and k did not: find the last good point
  // on the run from k1 toward k.
  const int64_t k1 = s.k1;
  const int64_t k = s.k;
  const Point dk{sign(pt[k].X - pt[k1].X), sign(pt[k].Y - pt[k1].Y)};
  const Point cur{pt[k1].X - pi.X, pt[k1].Y - pi.Y};
  const int64_t pivot = mod(k1 + pointsPastCorner(s.constraint0, s.constraint1, cur, dk), t.n);
  if (!recorded && !wrapped) {
    rec.usable = rec.ended = true;
    rec.pivot = pivot;
  }
  return pivot;
}

// A corner of the chain the searches follow: after its first step a search
// only visits the ends of straight runs, in path order. `at` is the corner's
// index, plus n on the chain's second time round the path.
struct ChainCorner {
  Point pt;
  int64_t at = 0;
  unsigned runDir = 0;  // of the run leaving it
};

// The chain of run ends from point 0 round the path twice, then point 0
// once more, so that a search from any point finds every corner it can
// reach, and the first one past its start, at increasing `at`.
std::vector<ChainCorner> cornerChain(const Point* pt, int64_t n, const int64_t* nextCorner,
                                     const uint8_t* runDir) {
  std::vector<int64_t> ends{0};
  for (int64_t c = nextCorner[0]; c != 0; c = nextCorner[c]) ends.push_back(c);
  std::vector<ChainCorner> chain;
  chain.reserve(2 * ends.size() + 1);
  for (const int64_t round : {int64_t{0}, n}) {
    for (const int64_t c : ends) chain.push_back({pt[c], c + round, runDir[c]});
  }
  chain.push_back({pt[0], 2 * n, runDir[0]});
  return chain;
}

// The plain search from point i, whose first corner is chain[b]. `bound` is
// the limit of i + 1: the clean-up only asks whether the result lies in
// [i + 1, bound), and the result never lies before a corner that passed. So
// once a passing corner's `at` reaches `stopAt` (bound counted like `at`,
// past i) the answer is no, and the search returns `bound`, which the
// clean-up treats alike.
int64_t findPivotPlain(const LonTables& t, const ChainCorner* chain, int64_t i, int64_t b,
                       unsigned dirs, int64_t bound, int64_t stopAt, int64_t& steps) {
  const int64_t n = t.n;
  const Point pi = t.pt[i];
  Point constraint0{};
  Point constraint1{};
  Point corner = pi;  // the last corner that passed
  int64_t at = i;
  unsigned run = t.runDir[i];
  for (;;) {
    dirs |= run;
    if (dirs == 15) return at >= n ? at - n : at;
    const ChainCorner& next = chain[b];
    const Point cur{next.pt.X - pi.X, next.pt.Y - pi.Y};
    const int64_t side0 = xprod(constraint0, cur);
    const int64_t side1 = xprod(constraint1, cur);
    if (side0 < 0 || side1 > 0) break;
    narrowConstraints(constraint0, constraint1, cur, side0, side1);
    corner = next.pt;
    at = next.at;
    run = next.runDir;
    if (at >= stopAt) return bound;
    ++b;
    ++steps;
    if (chain[b].at > i + n) break;  // the next run passes i again
  }
  const Point dk{sign(chain[b].pt.X - corner.X), sign(chain[b].pt.Y - corner.Y)};
  const Point cur{corner.X - pi.X, corner.Y - pi.Y};
  return mod(at + pointsPastCorner(constraint0, constraint1, cur, dk), n);
}

// The limit of point i given its search's result and the limit of i + 1:
// no point reaches beyond a later point's limit.
int64_t tightenedLimit(int64_t i, int64_t pivot, int64_t next) {
  return cyclic(i + 1, pivot, next) ? pivot : next;
}

}  // namespace

// The search from every point may walk a long staircase; searches from two
// points p apart on a stretch that repeats with period p see the same shapes
// until the repetition ends, so the later-started search (i + p, done first)
// hands its state at the end of the repetition to the one from i, shifted by
// p. Results are those of a search from scratch.
int calc_lon(privpath_s& pp) { return calc_lon(pp, PlainStepsPerPoint, PlainStepsBase); }

int calc_lon(privpath_s& pp, int64_t plainStepsPerPoint, int64_t plainStepsBase) {
  return allocStatus([&] {
    const int64_t n = pp.Len;
    const Point* pt = pp.Pt.data();
    std::vector<int64_t> nextCorner(static_cast<size_t>(n));
    std::vector<int64_t> pivot(static_cast<size_t>(n));
    std::vector<uint8_t> runDir(static_cast<size_t>(n));
    std::vector<uint8_t> stepDir(static_cast<size_t>(n));

    int64_t k = 0;
    for (int64_t i = n - 1; i >= 0; --i) {
      if (pt[i].X != pt[k].X && pt[i].Y != pt[k].Y) k = i + 1;
      nextCorner[i] = k;
    }
    for (int64_t i = 0; i < n; ++i) {
      const Point& to = pt[nextCorner[i]];
      runDir[i] = static_cast<uint8_t>(1U << dirIndex(sign(to.X - pt[i].X), sign(to.Y - pt[i].Y)));
      const Point& next = pt[i + 1 == n ? 0 : i + 1];
      stepDir[i] = static_cast<uint8_t>(1U << dirIndex(next.X - pt[i].X, next.Y - pt[i].Y));
    }

    const LonTables tables{pt, n, nextCorner.data(), runDir.data()};
    const auto startAt = [&](int64_t i) {
      WalkState start;
      start.k1 = i;
      start.k = nextCorner[i];
      start.dirs = stepDir[i];
      return start;
    };
    // Most paths (text, line art) see short searches, where the plain search
    // from every point is cheapest. Once the searches so far have walked
    // more corners than the budget allows, the remaining points are worked
    // with reuse (same results), so the plain part stays linear as well.
    //
    // The plain searches run from the last point down, as the clean-up does,
    // so each knows the limit of the points after it.
    const std::vector<ChainCorner> chain = cornerChain(pt, n, nextCorner.data(), runDir.data());
    auto b = static_cast<int64_t>(chain.size() / 2);  // the first corner past i
    int64_t steps = 0;
    int64_t i = n - 1;
    int64_t limit = 0;
    for (; i >= 0 && steps <= plainStepsPerPoint * (n - i) + plainStepsBase; --i) {
      while (b > 0 && chain[b - 1].at > i) --b;
      if (i == n - 1) {
        pivot[i] = findPivotPlain(tables, chain.data(), i, b, stepDir[i], 0,
                                  std::numeric_limits<int64_t>::max(), steps);
        limit = pivot[i];
      } else {
        pivot[i] = findPivotPlain(tables, chain.data(), i, b, stepDir[i], limit,
                                  limit > i ? limit : limit + n, steps);
        limit = tightenedLimit(i, pivot[i], limit);
      }
    }
    if (i >= 0) {
      // What makes two points look alike for the search: the step leaving
      // them and the length of their run (0: never alike, near the end of the
      // array or where the run wraps). Padded so that x + MaxPeriod is valid.
      std::vector<uint32_t> shape(static_cast<size_t>(n + MaxPeriod), 0);
      for (int64_t x = 0; x + 1 < n; ++x) {
        const int64_t run = nextCorner[x] - x;
        if (run > 0 && run < (int64_t{1} << 27)) {
          shape[x] = static_cast<uint32_t>(run << 4) | stepDir[x];
        }
      }
      // repeatEnd[p]: the first index x > i (>= i once i is taken in) at
      // which the path from x and from x + p stop looking alike.
      std::array<int64_t, MaxPeriod + 1> repeatEnd{};
      for (int64_t p = 1; p <= MaxPeriod; ++p) {
        int64_t x = i + 1;
        while (x < n && shape[x] != 0 && shape[x + p] == shape[x]) ++x;
        repeatEnd[p] = x;
      }
      // The points searched plainly left no records: their periods are 0.
      std::array<WalkRecord, MaxPeriod + 1> records{};  // records[i % (MaxPeriod + 1)]
      for (; i >= 0; --i) {
        const uint32_t here = shape[i];
        for (int64_t p = 1; p <= MaxPeriod; ++p) {
          const bool alike = here != 0 && shape[i + p] == here;
          repeatEnd[p] = alike ? repeatEnd[p] : i;
        }
        int64_t period = 0;
        int64_t limit = i;
        for (int64_t p = 1; p <= MaxPeriod; ++p) {
          if (repeatEnd[p] > limit) {
            limit = repeatEnd[p];
            period = p;
          }
        }

        WalkRecord& rec = records[i % (MaxPeriod + 1)];
        WalkState start = startAt(i);
        const WalkRecord* from = nullptr;
        if (period > 0 && limit >= i + period) {
          const WalkRecord& r = records[(i + period) % (MaxPeriod + 1)];
          if (r.period == period && r.limit == limit && r.usable) from = &r;
        }
        if (from != nullptr && from->ended) {
          pivot[i] = mod(from->pivot - period, n);
          rec.period = period;
          rec.limit = limit;
          rec.usable = rec.ended = true;
          rec.pivot = pivot[i];
          continue;
        }
        if (from != nullptr) {
          start = from->state;
          start.k1 -= period;
          start.k -= period;
        }
        rec.period = period;
        rec.limit = period > 0 ? limit : n;
        pivot[i] = findPivot(tables, i, start, rec, steps);
        if (period == 0) rec.usable = false;
      }
    }

    // Make the limits consistent: no point reaches beyond a later point's limit.
    std::vector<int64_t>& lon = pp.Lon;
    lon.assign(static_cast<size_t>(n), 0);
    int64_t j = pivot[n - 1];
    lon[n - 1] = j;
    for (int64_t i = n - 2; i >= 0; --i) {
      j = tightenedLimit(i, pivot[i], j);
      lon[i] = j;
    }
    for (int64_t i = n - 1; i >= 0 && cyclic(mod(i + 1, n), j, lon[i]); --i) lon[i] = j;
    return 0;
  });
}

namespace {

// The penalty of the segments from any start to one end j (j >= n: wrapped
// round once), computed as penalty3 defines it; what depends on j alone is
// read once for all starts. The arithmetic, and so every rounding, is the
// same in both.
class PenaltyTo {
 public:
  PenaltyTo(const privpath_s& pp, int64_t j)
      : S_(pp.Sums.data()), pt_(pp.Pt.data()), n_(pp.Len), r_(j >= pp.Len ? 1 : 0) {
    j_ = j - r_ * n_;
    end_ = S_[j_ + 1];
    all_ = S_[n_];
    ptj_ = pt_[j_];
    origin_ = pt_[0];
  }

  double from(int64_t i) const {
    const sums_s& si = S_[i];
    double x = end_.X - si.X;
    double y = end_.Y - si.Y;
    double x2 = end_.X2 - si.X2;
    double xy = end_.Xy - si.Xy;
    double y2 = end_.Y2 - si.Y2;
    if (r_ == 1) {
      x += all_.X;
      y += all_.Y;
      x2 += all_.X2;
      xy += all_.Xy;
      y2 += all_.Y2;
    }
    const auto k = static_cast<double>(j_ + 1 - i + r_ * n_);

    const Point pi = pt_[i];
    const double px = static_cast<double>(pi.X + ptj_.X) * 0.5 - static_cast<double>(origin_.X);
    const double py = static_cast<double>(pi.Y + ptj_.Y) * 0.5 - static_cast<double>(origin_.Y);
    const auto ey = static_cast<double>(ptj_.X - pi.X);
    const auto ex = static_cast<double>(-(ptj_.Y - pi.Y));

    const double a = (x2 - 2 * x * px) / k + px * px;
    const double b = (xy - x * py - y * px) / k + px * py;
    const double c = (y2 - 2 * y * py) / k + py * py;
    return std::sqrt(ex * ex * a + 2 * ex * ey * b + ey * ey * c);
  }

 private:
  const sums_s* S_;
  const Point* pt_;
  int64_t n_;
  int64_t r_;
  int64_t j_ = 0;
  sums_s end_{};
  sums_s all_{};
  Point ptj_{};
  Point origin_{};
};

}  // namespace

double penalty3(const privpath_s& pp, int64_t i, int64_t j) { return PenaltyTo(pp, j).from(i); }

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
        const PenaltyTo penaltyTo(pp, i);
        for (int64_t k = firstAt[j - 1]; k >= backReach[i]; --k) {
          const double t = penaltyTo.from(k) + bestPen[k];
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
