#include "centerline_graph.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "tracelib/path.h"

namespace tracelib::detail {

namespace {

// The node of each node pixel. Most questions are about pixels of runs, which
// a bit a pixel answers without the hash map.
class NodeIds {
 public:
  explicit NodeIds(size_t pixels) : marked_(pixels, false) {}
  void set(int64_t i, int id) {
    marked_[static_cast<size_t>(i)] = true;
    ids_[i] = id;
  }
  bool has(int64_t i) const { return marked_[static_cast<size_t>(i)]; }
  // The node of a node pixel; -1 for any other pixel.
  int of(int64_t i) const { return has(i) ? ids_.at(i) : -1; }

 private:
  std::vector<bool> marked_;
  std::unordered_map<int64_t, int> ids_;
};

constexpr double kDiagonal = 1.4142135623730951;
constexpr double kPi = 3.14159265358979323846;

double runLength(const PixelGrid& g, const std::vector<int64_t>& pixels) {
  double len = 0;
  for (size_t k = 1; k < pixels.size(); ++k) {
    const bool straight =
        g.xOf(pixels[k]) == g.xOf(pixels[k - 1]) || g.yOf(pixels[k]) == g.yOf(pixels[k - 1]);
    len += straight ? 1.0 : kDiagonal;
  }
  return len;
}

// Follows degree-2 pixels from `first` (next to `from`) until a node pixel or
// a pixel already taken; returns the run including both ends. The run grows
// in `run`, kept from call to call, and is returned at its exact size: one
// allocation a run instead of one each time it doubles.
std::vector<int64_t> followRun(const PixelGrid& g, int64_t from, int64_t first,
                               const NodeIds& nodeOf, std::vector<bool>& taken,
                               std::vector<int64_t>& run) {
  const auto around = g.around();
  run.assign({from, first});
  taken[static_cast<size_t>(first)] = true;
  int64_t prev = from, cur = first;
  for (;;) {
    int64_t next = -1;
    for (const int64_t d : around) {
      const int64_t j = cur + d;
      if (j == prev || g.Black[static_cast<size_t>(j)] == 0) continue;
      if (nodeOf.has(j)) {
        // A node pixel ends the run, unless it is where we came from.
        if (run.size() > 2 || nodeOf.of(j) != nodeOf.of(from)) {
          next = j;
          break;
        }
        continue;
      }
      if (!taken[static_cast<size_t>(j)]) next = j;
    }
    if (next < 0) break;  // closed up on itself
    run.push_back(next);
    if (nodeOf.has(next)) break;
    taken[static_cast<size_t>(next)] = true;
    prev = cur;
    cur = next;
  }
  return std::vector<int64_t>(run.begin(), run.end());
}

// Edge ids at each node, a self-loop twice. The lists are refilled in place:
// asked again and again, they keep their room instead of being allocated
// anew for every node.
void fillIncidence(const SkeletonGraph& graph, std::vector<std::vector<int>>& at) {
  at.resize(graph.Nodes.size());
  for (std::vector<int>& here : at) here.clear();
  for (size_t e = 0; e < graph.Edges.size(); ++e) {
    const SkeletonEdge& edge = graph.Edges[e];
    if (!edge.Alive || edge.From < 0) continue;
    at[static_cast<size_t>(edge.From)].push_back(static_cast<int>(e));
    at[static_cast<size_t>(edge.To)].push_back(static_cast<int>(e));
  }
}

std::vector<std::vector<int>> incidence(const SkeletonGraph& graph) {
  std::vector<std::vector<int>> at;
  fillIncidence(graph, at);
  return at;
}

// Joins the two runs meeting at every node where exactly two meet.
void joinThroughNodes(SkeletonGraph& graph) {
  std::vector<std::vector<int>> at = incidence(graph);
  for (size_t n = 0; n < graph.Nodes.size(); ++n) {
    std::vector<int>& here = at[n];
    if (here.size() != 2) continue;
    const int node = static_cast<int>(n);
    SkeletonEdge& a = graph.Edges[static_cast<size_t>(here[0])];
    if (here[0] == here[1]) {  // a loop through this node alone
      a.From = a.To = -1;
      a.Closed = true;
      if (a.Pixels.size() > 1 && a.Pixels.front() == a.Pixels.back()) a.Pixels.pop_back();
      here.clear();
      continue;
    }
    SkeletonEdge& b = graph.Edges[static_cast<size_t>(here[1])];
    if (a.From == node) {
      std::reverse(a.Pixels.begin(), a.Pixels.end());
      std::swap(a.From, a.To);
    }
    if (b.To == node) {
      std::reverse(b.Pixels.begin(), b.Pixels.end());
      std::swap(b.From, b.To);
    }
    if (graph.Nodes[n].LostSpurs) a.Kinks.push_back(a.Pixels.back());
    a.Kinks.insert(a.Kinks.end(), b.Kinks.begin(), b.Kinks.end());
    const size_t skip = a.Pixels.back() == b.Pixels.front() ? 1 : 0;
    a.Pixels.insert(a.Pixels.end(), b.Pixels.begin() + static_cast<std::ptrdiff_t>(skip),
                    b.Pixels.end());
    a.To = b.To;
    b.Alive = false;
    std::vector<int>& far = at[static_cast<size_t>(a.To)];
    for (int& e : far) {
      if (e == here[1]) {
        e = here[0];
        break;
      }
    }
    here.clear();
  }
}

// Direction from a node into one of its runs, seen `reach` pixels along it.
DPoint directionInto(const PixelGrid& g, const SkeletonEdge& edge, int node, size_t reach) {
  const std::vector<int64_t>& px = edge.Pixels;
  const bool fromFront = edge.From == node;
  const size_t k = std::min(reach, px.size() - 1);
  const int64_t a = fromFront ? px.front() : px.back();
  const int64_t b = fromFront ? px[k] : px[px.size() - 1 - k];
  const double dx = static_cast<double>(g.xOf(b) - g.xOf(a)),
               dy = static_cast<double>(g.yOf(b) - g.yOf(a));
  const double len = std::hypot(dx, dy);
  return len > 0 ? DPoint{dx / len, dy / len} : DPoint{0, 0};
}

// The two arms of an acute corner run together over (r / sin(angle / 2))
// before its tip, and thinning joins them there: a junction with a short run
// on to the tip. That run goes (the arms are then joined through the corner,
// which the stroke stage sharpens) when it points out along the bisector of
// the two other runs and is no longer than the arms' joined stretch.
bool acuteCornerTip(const SkeletonGraph& graph, const std::vector<std::vector<int>>& at,
                    const PixelGrid& g, int spur, int junction, double r, double length) {
  const std::vector<int>& here = at[static_cast<size_t>(junction)];
  if (here.size() != 3) return false;
  const auto reach = static_cast<size_t>(std::ceil(4 * r + 4));
  DPoint arms[2];
  int found = 0;
  for (const int e : here) {
    if (e == spur) continue;
    const SkeletonEdge& arm = graph.Edges[static_cast<size_t>(e)];
    if (arm.From == arm.To) return false;
    arms[found++] = directionInto(g, arm, junction, reach);
  }
  const double cosine = arms[0].X * arms[1].X + arms[0].Y * arms[1].Y;
  if (cosine <= 0) return false;  // 90 degrees or more
  const DPoint sum{arms[0].X + arms[1].X, arms[0].Y + arms[1].Y};
  const double sumLen = std::hypot(sum.X, sum.Y);
  const SkeletonEdge& edge = graph.Edges[static_cast<size_t>(spur)];
  const DPoint out = directionInto(g, edge, junction, edge.Pixels.size());
  if (sumLen < 1e-9 || -(out.X * sum.X + out.Y * sum.Y) / sumLen < 0.87) return false;
  const double halfSine = std::sqrt((1 - cosine) / 2);
  return length < 2 * r + 1 + r / std::max(0.2, halfSine);
}

// A white pinhole too large for the cleaning, left inside a line (ragged
// edges cut off the tip of the white between an acute corner's arms, say),
// thins to a bubble: two runs between the same two junctions. One that is
// small against the line's width is noise: its longer run goes.
bool closeSmallBubbles(SkeletonGraph& graph, const PixelGrid& grid) {
  std::map<std::pair<int, int>, int> between;
  bool closed = false;
  for (size_t e = 0; e < graph.Edges.size(); ++e) {
    SkeletonEdge& edge = graph.Edges[e];
    if (!edge.Alive || edge.From < 0 || edge.From == edge.To) continue;
    const std::pair<int, int> ends = std::minmax(edge.From, edge.To);
    const auto [it, first] = between.try_emplace(ends, static_cast<int>(e));
    if (first) continue;
    SkeletonEdge& other = graph.Edges[static_cast<size_t>(it->second)];
    if (!other.Alive) {
      it->second = static_cast<int>(e);
      continue;
    }
    SkeletonNode& a = graph.Nodes[static_cast<size_t>(edge.From)];
    SkeletonNode& b = graph.Nodes[static_cast<size_t>(edge.To)];
    const double r = std::max(a.Radius, b.Radius);
    const double length = runLength(grid, edge.Pixels), otherLength = runLength(grid, other.Pixels);
    // The line is about 2r + 1 wide; a loop around a hole of up to two pixels
    // across in it is about pi (2r + 3) long.
    if (length + otherLength >= kPi * (2 * r + 3)) continue;
    (length > otherLength ? edge : other).Alive = false;
    a.LostSpurs = b.LostSpurs = true;
    closed = true;
  }
  return closed;
}

}  // namespace

SkeletonGraph buildGraph(const PixelGrid& g, const DistanceField& distance,
                         const ParallelFor& parallel) {
  SkeletonGraph graph;
  const auto around = g.around();
  NodeIds nodeOf(g.Black.size());
  // The skeleton's pixels in grid order, gathered by bands of rows, and
  // apart from them those that are not in the middle of a run (the only
  // ones that start a node), so that the node search below, on one thread,
  // looks at those alone.
  const Blocks bands = blocksOf(g.H, 1);
  std::vector<std::vector<int64_t>> found(static_cast<size_t>(bands.Count));
  std::vector<std::vector<int64_t>> notInRuns(static_cast<size_t>(bands.Count));
  forEachBlock(parallel, bands, [&](int64_t b) {
    for (int64_t y = bands.first(b); y < bands.last(b); ++y) {
      forEachBlackPixel(g, g.index(0, y), g.index(g.W, y), [&](int64_t i) {
        found[static_cast<size_t>(b)].push_back(i);
        if (blackNeighbours(g, i) != 2) notInRuns[static_cast<size_t>(b)].push_back(i);
      });
    }
  });
  auto joined = [](std::vector<std::vector<int64_t>>& parts) {
    std::vector<int64_t> all;
    for (std::vector<int64_t>& part : parts) {
      all.insert(all.end(), part.begin(), part.end());
      std::vector<int64_t>().swap(part);
    }
    return all;
  };
  const std::vector<int64_t> skeleton = joined(found);
  // Nodes: ends alone, neighbouring junction pixels together.
  for (const int64_t i : joined(notInRuns)) {
    const int degree = blackNeighbours(g, i);
    if (nodeOf.has(i)) continue;
    if (degree == 0) {
      SkeletonEdge dot;
      dot.Pixels = {i};
      graph.Edges.push_back(dot);
      continue;
    }
    const int id = static_cast<int>(graph.Nodes.size());
    graph.Nodes.emplace_back();
    std::vector<int64_t> stack{i};
    nodeOf.set(i, id);
    while (!stack.empty()) {
      const int64_t p = stack.back();
      stack.pop_back();
      graph.Nodes.back().Pixels.push_back(p);
      if (degree == 1) break;
      for (const int64_t d : around) {
        const int64_t q = p + d;
        if (g.Black[static_cast<size_t>(q)] != 0 && !nodeOf.has(q) &&
            blackNeighbours(g, q) >= 3) {
          nodeOf.set(q, id);
          stack.push_back(q);
        }
      }
    }
    for (const int64_t p : graph.Nodes.back().Pixels) {
      graph.Nodes.back().Radius =
          std::max<double>(graph.Nodes.back().Radius, distance[static_cast<size_t>(p)]);
    }
  }
  // A bit a pixel: only the skeleton's few pixels are ever marked.
  std::vector<bool> taken(g.Black.size(), false);
  std::vector<int64_t> scratch;
  for (const SkeletonNode& node : graph.Nodes) {
    for (const int64_t p : node.Pixels) {
      for (const int64_t d : around) {
        const int64_t q = p + d;
        if (g.Black[static_cast<size_t>(q)] == 0) continue;
        const int other = nodeOf.of(q);
        SkeletonEdge edge;
        if (other >= 0) {
          // Two nodes side by side: one edge, added from the lower index.
          if (other == nodeOf.of(p) || q < p) continue;
          edge.Pixels = {p, q};
        } else if (!taken[static_cast<size_t>(q)]) {
          edge.Pixels = followRun(g, p, q, nodeOf, taken, scratch);
        } else {
          continue;
        }
        edge.From = nodeOf.of(p);
        const int last = nodeOf.of(edge.Pixels.back());
        // A run that met pixels taken already (a tiny loop beside a junction).
        if (last < 0) continue;
        edge.To = last;
        graph.Edges.push_back(std::move(edge));
      }
    }
  }
  // Loops without any node.
  for (const int64_t i : skeleton) {
    if (taken[static_cast<size_t>(i)] || nodeOf.has(i) || blackNeighbours(g, i) != 2) {
      continue;
    }
    SkeletonEdge loop;
    int64_t first = -1;
    for (const int64_t d : around) {
      if (g.Black[static_cast<size_t>(i + d)] != 0) first = i + d;
    }
    taken[static_cast<size_t>(i)] = true;
    loop.Pixels = followRun(g, i, first, nodeOf, taken, scratch);
    if (loop.Pixels.size() > 1 && loop.Pixels.back() == i) loop.Pixels.pop_back();
    loop.Closed = true;
    graph.Edges.push_back(std::move(loop));
  }
  joinThroughNodes(graph);
  return graph;
}

void pruneSpurs(SkeletonGraph& graph, const PixelGrid& grid, const DistanceField& distance) {
  // Each round removes at least one branch; the bound only guards the time.
  std::vector<std::vector<int>> at;
  for (int round = 0; round < 64; ++round) {
    fillIncidence(graph, at);
    struct Spur {
      int edge;
      double length;
      bool prune;
    };
    std::unordered_map<int, std::vector<Spur>> byJunction;
    for (size_t e = 0; e < graph.Edges.size(); ++e) {
      const SkeletonEdge& edge = graph.Edges[e];
      if (!edge.Alive || edge.From < 0 || edge.From == edge.To) continue;
      const size_t degFrom = at[static_cast<size_t>(edge.From)].size();
      const size_t degTo = at[static_cast<size_t>(edge.To)].size();
      int junction = -1;
      int64_t tip = 0;
      if (degFrom == 1 && degTo >= 3) {
        junction = edge.To;
        tip = edge.Pixels.front();
      } else if (degTo == 1 && degFrom >= 3) {
        junction = edge.From;
        tip = edge.Pixels.back();
      } else {
        continue;
      }
      const double length = runLength(grid, edge.Pixels);
      const double r = graph.Nodes[static_cast<size_t>(junction)].Radius;
      const double rTip = distance[static_cast<size_t>(tip)];
      // Shorter than the line is wide, narrowing steadily into a corner, or
      // the tip of an acute corner whose arms ran together before it.
      const bool prune = length < 2 * r + 1 || (r - rTip >= 0.25 * length && length < 6 * r) ||
                         acuteCornerTip(graph, at, grid, static_cast<int>(e), junction, r, length);
      byJunction[junction].push_back({static_cast<int>(e), length, prune});
    }
    bool changed = false;
    for (auto& [junction, spurs] : byJunction) {
      const size_t degree = at[static_cast<size_t>(junction)].size();
      size_t pruned = 0;
      for (const Spur& s : spurs) pruned += s.prune ? 1 : 0;
      if (pruned == 0) continue;
      if (pruned == degree) {
        // Keep the longest: a short line with a fork at its end stays a line.
        auto longest =
            std::max_element(spurs.begin(), spurs.end(),
                             [](const Spur& a, const Spur& b) { return a.length < b.length; });
        longest->prune = false;
      }
      graph.Nodes[static_cast<size_t>(junction)].LostSpurs = true;
      for (const Spur& s : spurs) {
        if (s.prune) {
          graph.Edges[static_cast<size_t>(s.edge)].Alive = false;
          changed = true;
        }
      }
    }
    if (closeSmallBubbles(graph, grid)) changed = true;
    if (!changed) break;
    joinThroughNodes(graph);
  }
}

}  // namespace tracelib::detail
