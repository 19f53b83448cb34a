// Colour mode: exact colour searches through a grid of colour cells.
#include "color_search.h"

#include <algorithm>
#include <limits>

namespace curvelle {
namespace {

// 1000 x kClusterDistance², the weighted square at the cluster distance.
constexpr int32_t kClusterSquare = static_cast<int32_t>(kClusterDistance * kClusterDistance * 1000);

constexpr size_t kCells = kCellsPerChannel * kCellsPerChannel * kCellsPerChannel;

size_t cellOf(RGB c) {
  return (size_t{c.R} >> kCellShift) * kCellsPerChannel * kCellsPerChannel +
         (size_t{c.G} >> kCellShift) * kCellsPerChannel + (size_t{c.B} >> kCellShift);
}

// The differences from key to the nearest and to the farthest value of
// channel cell i.
struct Reach {
  int32_t nearest;
  int32_t farthest;
};

Reach reach(uint8_t key, size_t i) {
  const auto lo = static_cast<int32_t>(i << kCellShift);
  const int32_t hi = lo + (1 << kCellShift) - 1;
  const int32_t k = key;
  return {k < lo ? lo - k : k > hi ? k - hi : 0, std::max(k - lo, hi - k)};
}

// Whether c lies closer than kClusterDistance to key.
bool within(RGB c, RGB key) {
  const int32_t w = weightedSquare(c.R - key.R, c.G - key.G, c.B - key.B);
  if (w != kClusterSquare) return w < kClusterSquare;
  return colorDistance(c, key) < kClusterDistance;
}

}  // namespace

void ClusterKeyGrid::add(RGB key) {
  if (cells_.empty()) cells_.resize(kCells);
  const auto index = static_cast<uint32_t>(added_++);
  // Every colour within the cluster distance of key has a weighted square of
  // at most kClusterSquare, so its cell's nearest point does too.
  for (size_t r = 0; r < kCellsPerChannel; ++r) {
    const int32_t wr = weightedSquare(reach(key.R, r).nearest, 0, 0);
    if (wr > kClusterSquare) continue;
    for (size_t g = 0; g < kCellsPerChannel; ++g) {
      const int32_t wg = wr + weightedSquare(0, reach(key.G, g).nearest, 0);
      if (wg > kClusterSquare) continue;
      for (size_t b = 0; b < kCellsPerChannel; ++b) {
        if (wg + weightedSquare(0, 0, reach(key.B, b).nearest) > kClusterSquare) continue;
        cells_[(r * kCellsPerChannel + g) * kCellsPerChannel + b].push_back({key, index});
      }
    }
  }
}

int64_t ClusterKeyGrid::firstWithin(RGB c) const {
  if (cells_.empty()) return -1;
  for (const Entry& e : cells_[cellOf(c)]) {
    if (within(c, e.key)) return e.index;
  }
  return -1;
}

NearestColorGrid::NearestColorGrid(const std::vector<RGB>& colors)
    : colors_(colors), spans_(kCells) {}

const NearestColorGrid::Span& NearestColorGrid::candidates(size_t cell) {
  Span& span = spans_[cell];
  if (span.known) return span;
  const size_t r = cell / (kCellsPerChannel * kCellsPerChannel);
  const size_t g = cell / kCellsPerChannel % kCellsPerChannel;
  const size_t b = cell % kCellsPerChannel;
  // A colour's nearest keys are no farther from it than the key whose
  // farthest point of the cell is nearest, so they come from the keys whose
  // nearest point of the cell is no farther than that.
  int32_t bound = std::numeric_limits<int32_t>::max();
  for (const RGB& key : colors_) {
    bound = std::min(bound, weightedSquare(reach(key.R, r).farthest, reach(key.G, g).farthest,
                                           reach(key.B, b).farthest));
  }
  span.begin = static_cast<uint32_t>(entries_.size());
  for (size_t i = 0; i < colors_.size(); ++i) {
    const RGB key = colors_[i];
    const int32_t nearest =
        weightedSquare(reach(key.R, r).nearest, reach(key.G, g).nearest, reach(key.B, b).nearest);
    if (nearest <= bound) entries_.push_back({key, static_cast<uint32_t>(i)});
  }
  span.end = static_cast<uint32_t>(entries_.size());
  span.known = true;
  return span;
}

size_t NearestColorGrid::nearest(RGB c) {
  if (colors_.empty()) return 0;
  const Span& span = candidates(cellOf(c));
  // The plain scan over the candidates, in list order: the nearest keys
  // are all among them. Weighted squares decide unless they are equal.
  const Entry* best = nullptr;
  int32_t bestSquare = 0;
  for (uint32_t k = span.begin; k < span.end; ++k) {
    const Entry& e = entries_[k];
    const int32_t w = weightedSquare(c.R - e.key.R, c.G - e.key.G, c.B - e.key.B);
    if (w == 0) return e.index;
    if (best == nullptr || w < bestSquare ||
        (w == bestSquare && colorDistance(c, e.key) < colorDistance(c, best->key))) {
      best = &e;
      bestSquare = w;
    }
  }
  return best->index;
}

}  // namespace curvelle
