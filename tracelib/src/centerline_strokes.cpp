#include "centerline_strokes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "centerline_fit.h"

namespace tracelib::detail {

namespace {

DPoint pixelPoint(const PixelGrid& g, int64_t i) {
  return {static_cast<double>(g.xOf(i)), static_cast<double>(g.yOf(i))};
}

double bilinear(const PixelGrid& g, const DistanceField& d, DPoint q) {
  const double fx = std::clamp(q.X, -1.0, static_cast<double>(g.W));
  const double fy = std::clamp(q.Y, -1.0, static_cast<double>(g.H));
  const auto x0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(fx)), -1, g.W - 1);
  const auto y0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(fy)), -1, g.H - 1);
  const double tx = std::clamp(fx - static_cast<double>(x0), 0.0, 1.0);
  const double ty = std::clamp(fy - static_cast<double>(y0), 0.0, 1.0);
  const size_t i = static_cast<size_t>(g.index(x0, y0));
  const size_t up = static_cast<size_t>(g.Stride);
  return (1 - ty) * ((1 - tx) * d[i] + tx * d[i + 1]) +
         ty * ((1 - tx) * d[i + up] + tx * d[i + up + 1]);
}

// How far from `from` along the unit direction `dir` the line's edge lies
// (where the distance field falls to half a pixel, midway between the last
// black and the first white pixel centre), looking no farther than `limit`.
double edgeAhead(const PixelGrid& g, const DistanceField& d, DPoint from, DPoint dir,
                 double limit) {
  double reach = 0;
  while (reach < limit && bilinear(g, d, {from.X + reach * dir.X, from.Y + reach * dir.Y}) >= 0.5) {
    reach += 0.1;
  }
  return reach;
}

// Widths below zero mark points that measure no width: kCorner a sharpened
// corner, kNoWidth any other.
constexpr double kCorner = -2;
constexpr double kNoWidth = -1;

// A run's centre points and the line's width at each.
struct RunPoints {
  std::vector<DPoint> At;
  std::vector<double> Width;
};

// The smaller of limit and a third of the length of p. The length's partial
// sums only grow, so the walk stops once a third of one reaches the limit:
// junctions ask this of every branch, most of them far longer than that.
double thirdOfLengthAtMost(const std::vector<DPoint>& p, double limit) {
  double len = 0;
  for (size_t k = 1; k < p.size(); ++k) {
    len += std::hypot(p[k].X - p[k - 1].X, p[k].Y - p[k - 1].Y);
    if (len / 3 >= limit) return limit;
  }
  return std::min(limit, len / 3);
}

RunPoints refineRun(const PixelGrid& g, const DistanceField& d, const SkeletonEdge& edge) {
  RunPoints run;
  const std::vector<int64_t>& px = edge.Pixels;
  const size_t n = px.size();
  constexpr size_t reach = 2;
  for (size_t i = 0; i < n; ++i) {
    size_t lo = i >= reach ? i - reach : 0, hi = std::min(n - 1, i + reach);
    if (edge.Closed && n > 2 * reach) {
      lo = (i + n - reach) % n;
      hi = (i + reach) % n;
    }
    const DPoint a = pixelPoint(g, px[lo]), b = pixelPoint(g, px[hi]);
    const double len = std::hypot(b.X - a.X, b.Y - a.Y);
    const DPoint normal = len > 0 ? DPoint{-(b.Y - a.Y) / len, (b.X - a.X) / len} : DPoint{0, 0};
    const RidgePoint r = ridgeAcross(g, d, px[i], normal);
    run.At.push_back(r.At);
    run.Width.push_back(r.Width);
  }
  return run;
}

// Where the branches' centre lines meet: the point nearest to all of their
// straight continuations in the least-squares sense, each taken from its
// branch between `from` and `from + span` along it. None when the branches do
// not pin a point down (minDet: how far from parallel they must be) or it
// lies more than maxShift from `near`. means, if given, receives a point on
// each branch's line.
std::optional<DPoint> linesMeet(const std::vector<std::pair<const RunPoints*, bool>>& branches,
                                DPoint near, double from, double span, double minDet,
                                double maxShift, std::vector<DPoint>* means = nullptr) {
  const double to = from + span;
  double a00 = 0, a01 = 0, a11 = 0, b0 = 0, b1 = 0;
  int used = 0;
  for (const auto& [run, atStart] : branches) {
    const size_t n = run->At.size();
    double arc = 0;
    DPoint sum{0, 0};
    double sxx = 0, sxy = 0, syy = 0;
    int count = 0;
    for (size_t k = 1; k < n && arc <= to; ++k) {
      const DPoint p = run->At[atStart ? k : n - 1 - k];
      const DPoint q = run->At[atStart ? k - 1 : n - k];
      arc += std::hypot(p.X - q.X, p.Y - q.Y);
      if (arc < from || arc > to) continue;
      sum.X += p.X;
      sum.Y += p.Y;
      sxx += p.X * p.X;
      sxy += p.X * p.Y;
      syy += p.Y * p.Y;
      ++count;
    }
    if (count < 2) continue;
    const double mx = sum.X / count, my = sum.Y / count;
    // The branch's direction: the principal axis of its points, which every
    // point steadies, where two points alone would tilt it by their noise.
    const double cxx = sxx / count - mx * mx, cxy = sxy / count - mx * my,
                 cyy = syy / count - my * my;
    if (cxx + cyy < 1e-12) continue;
    const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    const double dx = std::cos(angle), dy = std::sin(angle);
    // Projection across the branch direction: I - d d^T.
    const double m00 = 1 - dx * dx, m01 = -dx * dy, m11 = 1 - dy * dy;
    a00 += m00;
    a01 += m01;
    a11 += m11;
    b0 += m00 * mx + m01 * my;
    b1 += m01 * mx + m11 * my;
    ++used;
    if (means != nullptr) means->push_back({mx, my});
  }
  const double det = a00 * a11 - a01 * a01;
  if (used < 2 || det < minDet) return std::nullopt;
  const DPoint x{(b0 * a11 - b1 * a01) / det, (a00 * b1 - a01 * b0) / det};
  if (std::hypot(x.X - near.X, x.Y - near.Y) > maxShift) return std::nullopt;
  return x;
}

// A junction's point: where its branches meet, else the middle of its pixels.
DPoint junctionPoint(const PixelGrid& g, const SkeletonNode& node,
                     const std::vector<std::pair<const RunPoints*, bool>>& branches) {
  DPoint centre{0, 0};
  for (const int64_t p : node.Pixels) {
    centre.X += static_cast<double>(g.xOf(p));
    centre.Y += static_cast<double>(g.yOf(p));
  }
  centre.X /= static_cast<double>(node.Pixels.size());
  centre.Y /= static_cast<double>(node.Pixels.size());
  return linesMeet(branches, centre, node.Radius + 0.5, std::max(6.0, 2 * node.Radius), 0.05,
                   1.5 * node.Radius + 1)
      .value_or(centre);
}

// The mean of the middle half of the measured widths.
double meanWidth(std::vector<double> widths) {
  widths.erase(std::remove_if(widths.begin(), widths.end(), [](double w) { return w < 0; }),
               widths.end());
  if (widths.empty()) return 1;
  std::sort(widths.begin(), widths.end());
  const size_t lo = widths.size() / 4, hi = widths.size() - widths.size() / 4;
  double sum = 0;
  for (size_t k = lo; k < hi; ++k) sum += widths[k];
  return std::max(1.0, sum / static_cast<double>(hi - lo));
}

// At an acute corner of a run at point k (its arms less than 90 degrees
// apart, seen a line width and more from it): the sine of half its angle.
std::optional<double> acuteHalfSine(const RunPoints& run, size_t k, double width) {
  const size_t n = run.At.size();
  const auto reach = static_cast<size_t>(std::max(3.0, std::round(width + 2)));
  const DPoint at = run.At[k];
  const DPoint a = run.At[k >= reach ? k - reach : 0], c = run.At[std::min(n - 1, k + reach)];
  const double la = std::hypot(a.X - at.X, a.Y - at.Y), lc = std::hypot(c.X - at.X, c.Y - at.Y);
  if (la < 1e-9 || lc < 1e-9) return std::nullopt;
  const double cosine = ((a.X - at.X) * (c.X - at.X) + (a.Y - at.Y) * (c.Y - at.Y)) / (la * lc);
  if (cosine <= 0) return std::nullopt;
  return std::sqrt((1 - cosine) / 2);
}

// At an acute corner the arms' straight continuations cross at a shallow
// angle, so a small error across them moves their meeting point far along
// the bisector. A drawn corner with a round join has its apex half the
// line's width inside its outer edge, one with a mitre join (w / 2) /
// sin(angle / 2): a meeting point beyond the first is pulled back to it, one
// nearer to it than to the second is taken for a round join and moved onto
// it. armMeans: a point on each arm.
void placeApex(const PixelGrid& g, const DistanceField& d, const std::vector<DPoint>& armMeans,
               double width, DPoint& meet) {
  if (armMeans.size() != 2) return;
  DPoint away[2];
  for (int k = 0; k < 2; ++k) {
    const DPoint m = armMeans[static_cast<size_t>(k)];
    const double len = std::hypot(m.X - meet.X, m.Y - meet.Y);
    if (len < 1e-9) return;
    away[k] = {(m.X - meet.X) / len, (m.Y - meet.Y) / len};
  }
  const double halfSine = std::hypot(away[0].X - away[1].X, away[0].Y - away[1].Y) / 2;
  const double len = std::hypot(away[0].X + away[1].X, away[0].Y + away[1].Y);
  if (len < 1e-9) return;
  const DPoint out{-(away[0].X + away[1].X) / len, -(away[0].Y + away[1].Y) / len};
  // How far to move p along the bisector to half the width inside the outer
  // edge; p may lie outside the line.
  const double limit = 4 * width + 8;
  auto toRoundApex = [&](DPoint p) {
    double edge = 0;
    if (bilinear(g, d, p) >= 0.5) {
      edge = edgeAhead(g, d, p, out, limit);
    } else {
      while (edge > -limit && bilinear(g, d, {p.X + edge * out.X, p.Y + edge * out.Y}) < 0.5)
        edge -= 0.1;
    }
    return edge - width / 2 - 0.25;
  };
  const double round = toRoundApex(meet);
  const double mitreGap = width / 2 * (1 / std::max(0.2, halfSine) - 1);
  if (round > mitreGap / 2 + 1) return;
  DPoint apex{meet.X + round * out.X, meet.Y + round * out.Y};
  // The arms' bisector may be tilted a little: across it, the apex lies on
  // the ridge of the distance field, and then again half a width inside.
  const DPoint across{-out.Y, out.X};
  double best = -1, shift = 0;
  for (double t = -width / 2 - 1; t <= width / 2 + 1; t += 0.05) {
    const double v = bilinear(g, d, {apex.X + t * across.X, apex.Y + t * across.Y});
    if (v > best + 1e-9 || (v > best - 1e-9 && std::fabs(t) < std::fabs(shift))) {
      best = v;
      shift = t;
    }
  }
  apex = {apex.X + shift * across.X, apex.Y + shift * across.Y};
  const double again = toRoundApex(apex);
  meet = {apex.X + again * out.X, apex.Y + again * out.Y};
}

// Thinning rounds the corners of a line off over about its half width, and
// leaves a junction where it kept a spur into the corner. Sharpens both: the
// run's points near the corner give way to the meeting point of the straight
// runs on either side. The corners get the width kCorner.
void sharpenCorners(const PixelGrid& g, const DistanceField& d, const SkeletonEdge& edge,
                    RunPoints& run) {
  std::vector<size_t> kinks;
  for (const int64_t pixel : edge.Kinks) {
    const auto found = std::find(edge.Pixels.begin(), edge.Pixels.end(), pixel);
    if (found != edge.Pixels.end())
      kinks.push_back(static_cast<size_t>(found - edge.Pixels.begin()));
  }
  // Turns of more than about 35 degrees over the half width, sharpest nearby.
  const size_t n = run.At.size();
  std::vector<double> turn(n, 1.0);
  std::vector<size_t> reachAt(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const double r = d[static_cast<size_t>(edge.Pixels[i])];
    const auto reach = static_cast<size_t>(std::max(3.0, std::round(r)));
    reachAt[i] = reach;
    if (i < reach || i + reach >= n) continue;
    const DPoint a = run.At[i - reach], b = run.At[i], c = run.At[i + reach];
    const double la = std::hypot(b.X - a.X, b.Y - a.Y), lc = std::hypot(c.X - b.X, c.Y - b.Y);
    if (la > 0 && lc > 0)
      turn[i] = ((b.X - a.X) * (c.X - b.X) + (b.Y - a.Y) * (c.Y - b.Y)) / (la * lc);
  }
  for (size_t i = 0; i < n; ++i) {
    if (turn[i] > 0.82) continue;
    bool sharpest = true;
    for (size_t k = 1; k <= reachAt[i] && sharpest; ++k) {
      if ((i >= k && turn[i - k] < turn[i]) || (i + k < n && turn[i + k] <= turn[i]))
        sharpest = false;
    }
    if (sharpest) kinks.push_back(i);
  }
  std::sort(kinks.begin(), kinks.end());
  kinks.erase(std::unique(kinks.begin(), kinks.end()), kinks.end());
  const double width = meanWidth(run.Width);
  bool sharpened = false;
  RunPoints out;
  size_t copied = 0;  // run points before this are in `out` or replaced
  for (const size_t k : kinks) {
    if (k < copied || k == 0 || k + 1 >= run.At.size()) continue;
    const double r = d[static_cast<size_t>(edge.Pixels[k])];
    // The straight runs are looked for within a few half widths: copying no
    // more keeps many corners on a long run from costing its length each.
    const auto window = static_cast<size_t>(8 * r + 64);
    RunPoints before, after;
    before.At.assign(
        run.At.begin() + static_cast<std::ptrdiff_t>(std::max(copied, k > window ? k - window : 0)),
        run.At.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    after.At.assign(
        run.At.begin() + static_cast<std::ptrdiff_t>(k),
        run.At.begin() + static_cast<std::ptrdiff_t>(std::min(run.At.size(), k + window + 1)));
    // Turns of less than about 20 degrees are left to the curve fit; thinning
    // bends the runs into an acute corner over a few half widths.
    // The arms of an acute corner run together over (width / 2) / sin(angle / 2)
    // before it, and thinning bends them there: their straight parts start
    // beyond.
    const std::optional<double> acute = acuteHalfSine(run, k, width);
    // Their directions are measured over a longer stretch there: a small
    // error in them moves the meeting point the more, the sharper the corner.
    double from = 1.5 * r + 1, span = std::max(6.0, 2 * r);
    if (acute) {
      from = std::max(from, width / 2 / std::max(0.2, *acute) + 2);
      span = std::max(12.0, 4 * r);
    }
    std::vector<DPoint> armMeans;
    std::optional<DPoint> meet = linesMeet({{&before, false}, {&after, true}}, run.At[k], from,
                                           span, 0.12, std::max(3 * r + 2, from + 2), &armMeans);
    if (!meet) continue;
    if (acute) placeApex(g, d, armMeans, width, *meet);
    size_t lo = k, hi = k;
    auto gap = [&](size_t i) {
      return std::hypot(run.At[i].X - run.At[k].X, run.At[i].Y - run.At[k].Y);
    };
    while (lo > copied + 1 && gap(lo - 1) < r + 0.5) --lo;
    while (hi + 2 < run.At.size() && gap(hi + 1) < r + 0.5) ++hi;
    out.At.insert(out.At.end(), run.At.begin() + static_cast<std::ptrdiff_t>(copied),
                  run.At.begin() + static_cast<std::ptrdiff_t>(lo));
    out.Width.insert(out.Width.end(), run.Width.begin() + static_cast<std::ptrdiff_t>(copied),
                     run.Width.begin() + static_cast<std::ptrdiff_t>(lo));
    sharpened = true;
    out.At.push_back(*meet);
    out.Width.push_back(kCorner);
    copied = hi + 1;
  }
  if (!sharpened) return;
  out.At.insert(out.At.end(), run.At.begin() + static_cast<std::ptrdiff_t>(copied), run.At.end());
  out.Width.insert(out.Width.end(), run.Width.begin() + static_cast<std::ptrdiff_t>(copied),
                   run.Width.end());
  run = std::move(out);
}

// Drops the points within `cut` of one end of the run (keeping at least the
// end point's neighbour) and puts `end` in place of the end point.
void endAt(RunPoints& run, bool atStart, double cut, DPoint end) {
  if (!atStart) {
    std::reverse(run.At.begin(), run.At.end());
    std::reverse(run.Width.begin(), run.Width.end());
  }
  double arc = 0;
  size_t drop = 0;
  while (drop + 2 < run.At.size()) {
    arc += std::hypot(run.At[drop + 1].X - run.At[drop].X, run.At[drop + 1].Y - run.At[drop].Y);
    if (arc > cut) break;
    ++drop;
  }
  run.At.erase(run.At.begin(), run.At.begin() + static_cast<std::ptrdiff_t>(drop));
  run.Width.erase(run.Width.begin(), run.Width.begin() + static_cast<std::ptrdiff_t>(drop));
  run.At.front() = end;
  run.Width.front() = kNoWidth;  // measured inside the junction: not the line's width
  if (!atStart) {
    std::reverse(run.At.begin(), run.At.end());
    std::reverse(run.Width.begin(), run.Width.end());
  }
}

// The skeleton of a line stops about half a line width short of its end;
// the centre line goes on, straight, for as long as the line stays as wide.
void extendEnd(const PixelGrid& g, const DistanceField& d, RunPoints& run, bool atStart,
               double width) {
  if (!atStart) {
    std::reverse(run.At.begin(), run.At.end());
    std::reverse(run.Width.begin(), run.Width.end());
  }
  // The run's direction from farther in, where the tip's pixels no longer
  // bend it: points half a line width and a little over one from the tip.
  const size_t n = run.At.size();
  size_t near = 0, far = 0;
  double arc = 0;
  for (size_t k = 1; k < n; ++k) {
    arc += std::hypot(run.At[k].X - run.At[k - 1].X, run.At[k].Y - run.At[k - 1].Y);
    if (arc <= width / 2) near = k;
    far = k;
    if (arc >= width + 3) break;
  }
  const DPoint a = run.At[far], b = run.At[near];
  const double len = std::hypot(b.X - a.X, b.Y - a.Y);
  if (n >= 2 && len > 1e-9) {
    const DPoint dir{(b.X - a.X) / len, (b.Y - a.Y) / len};
    // Tip points that hook away from that direction go.
    size_t drop = 0;
    while (drop < near &&
           std::fabs((run.At[drop].X - a.X) * dir.Y - (run.At[drop].Y - a.Y) * dir.X) > 0.5) {
      ++drop;
    }
    run.At.erase(run.At.begin(), run.At.begin() + static_cast<std::ptrdiff_t>(drop));
    run.Width.erase(run.Width.begin(), run.Width.begin() + static_cast<std::ptrdiff_t>(drop));
    // The line's edge ahead (which along a slanting ray lies a little outside
    // on average); the centre line ends half the width before it.
    const DPoint tip = run.At.front();
    const double stop = edgeAhead(g, d, tip, dir, 2 * width + 4) - width / 2 - 0.25;
    const DPoint end{tip.X + stop * dir.X, tip.Y + stop * dir.Y};
    // Points beyond the end go; what remains reaches it.
    size_t beyond = 0;
    while (beyond + 1 < run.At.size() &&
           (run.At[beyond].X - end.X) * dir.X + (run.At[beyond].Y - end.Y) * dir.Y >= 0) {
      ++beyond;
    }
    run.At.erase(run.At.begin(), run.At.begin() + static_cast<std::ptrdiff_t>(beyond));
    run.Width.erase(run.Width.begin(), run.Width.begin() + static_cast<std::ptrdiff_t>(beyond));
    run.At.insert(run.At.begin(), end);
    run.Width.insert(run.Width.begin(), kNoWidth);
  }
  if (!atStart) {
    std::reverse(run.At.begin(), run.At.end());
    std::reverse(run.Width.begin(), run.Width.end());
  }
}

}  // namespace

RidgePoint ridgeAcross(const PixelGrid& g, const DistanceField& d, int64_t i, DPoint normal) {
  const DPoint c = pixelPoint(g, i);
  auto at = [&](double t) { return bilinear(g, d, {c.X + t * normal.X, c.Y + t * normal.Y}); };
  double t0 = 0;
  double a = at(-1), b = d[static_cast<size_t>(i)], e = at(1);
  // The ridge may lie a pixel beside a skeleton pixel on a slanted line.
  if (a > b && a >= e) {
    t0 = -1;
  } else if (e > b) {
    t0 = 1;
  }
  if (t0 != 0) {
    a = at(t0 - 1);
    b = at(t0);
    e = at(t0 + 1);
  }
  // The distance rises with slope one on both sides of the ridge: fit that
  // tent to the three samples.
  const double left = std::max(0.0, b - a), right = std::max(0.0, b - e);
  double shift = 0, slope = 0;
  if (left >= right && left > 1e-9) {
    slope = left;
    shift = (1 - right / left) / 2;
  } else if (right > 1e-9) {
    slope = right;
    shift = -(1 - left / right) / 2;
  }
  const double t = t0 + shift;
  const double peak = b + slope * std::fabs(shift);
  return {{c.X + t * normal.X, c.Y + t * normal.Y}, 2 * peak - 1};
}

std::vector<Stroke> strokesFromGraph(const SkeletonGraph& graph, const PixelGrid& grid,
                                     const DistanceField& distance, double tolerance,
                                     const ParallelFor& parallel) {
  const auto edges = static_cast<int64_t>(graph.Edges.size());
  // Each run is refined, extended and fitted on its own, so the runs are
  // shared out in blocks; only the junctions join them.
  auto eachEdge = [&](const std::function<void(size_t e)>& body) {
    inBlocks(parallel, edges, 1, [&](int64_t first, int64_t last) {
      for (int64_t e = first; e < last; ++e) body(static_cast<size_t>(e));
    });
  };
  std::vector<RunPoints> runs(graph.Edges.size());
  eachEdge([&](size_t e) {
    const SkeletonEdge& edge = graph.Edges[e];
    if (!edge.Alive) return;
    runs[e] = refineRun(grid, distance, edge);
    if (!edge.Closed) sharpenCorners(grid, distance, edge, runs[e]);
  });
  std::vector<std::vector<std::pair<size_t, bool>>> at(graph.Nodes.size());
  for (size_t e = 0; e < graph.Edges.size(); ++e) {
    const SkeletonEdge& edge = graph.Edges[e];
    if (!edge.Alive || edge.From < 0) continue;
    at[static_cast<size_t>(edge.From)].push_back({e, true});
    at[static_cast<size_t>(edge.To)].push_back({e, false});
  }
  // Every junction's point, then each branch cut back to it.
  for (size_t n = 0; n < graph.Nodes.size(); ++n) {
    if (at[n].size() < 3) continue;
    const SkeletonNode& node = graph.Nodes[n];
    std::vector<std::pair<const RunPoints*, bool>> branches;
    for (const auto& [e, atStart] : at[n]) branches.push_back({&runs[e], atStart});
    const DPoint j = junctionPoint(grid, node, branches);
    for (const auto& [e, atStart] : at[n]) {
      const double cut = thirdOfLengthAtMost(runs[e].At, node.Radius + 0.5);
      endAt(runs[e], atStart, cut, j);
    }
  }
  // Free ends reach out to where the line ends; then each run is fitted.
  std::vector<std::optional<Stroke>> fitted(graph.Edges.size());
  const DPoint half{0.5, 0.5};
  eachEdge([&](size_t e) {
    const SkeletonEdge& edge = graph.Edges[e];
    if (!edge.Alive) return;
    if (edge.From >= 0) {
      const double width = meanWidth(runs[e].Width);
      if (at[static_cast<size_t>(edge.From)].size() == 1)
        extendEnd(grid, distance, runs[e], true, width);
      if (at[static_cast<size_t>(edge.To)].size() == 1)
        extendEnd(grid, distance, runs[e], false, width);
    }
    if (runs[e].At.empty()) return;
    std::vector<DPoint>& pts = runs[e].At;
    for (DPoint& p : pts) p = {p.X + half.X, p.Y + half.Y};
    Stroke s;
    s.Width = meanWidth(runs[e].Width);
    s.Closed = edge.Closed && pts.size() >= 3;
    s.Start = pts.front();
    std::vector<size_t> corners;
    for (size_t k = 0; k < pts.size(); ++k) {
      if (runs[e].Width[k] == kCorner) corners.push_back(k);
    }
    s.Segments = fitBezier(pts, s.Closed, corners, tolerance);
    if (s.Closed && !s.Segments.empty()) s.Start = s.Segments.back().End;
    fitted[e] = std::move(s);
    // Given back here, on the thread that fitted the run, rather than all at
    // once on one thread when the runs go.
    runs[e] = RunPoints{};
  });
  std::vector<Stroke> strokes;
  for (std::optional<Stroke>& s : fitted) {
    if (s) strokes.push_back(std::move(*s));
  }
  return strokes;
}

}  // namespace tracelib::detail
