// Colour mode, the two colour searches made for every distinct colour of an
// image: the first cluster key within the cluster distance (collecting), and
// the nearest colour of the list (assigning). Both look only at the keys that
// a grid of colour cells lists for the colour's cell, and both give exactly
// the answers of the plain scans over all keys, ties and order included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color_distance.h"

namespace curvelle {

// Cells of 8 x 8 x 8 colours.
inline constexpr int kCellShift = 3;
inline constexpr size_t kCellsPerChannel = 256 >> kCellShift;

// The keys, in the order they are added, that may lie within kClusterDistance
// of a colour: the first of them that does is the first key of all that does.
class ClusterKeyGrid {
 public:
  // Adds key with the next index (0, 1, ...).
  void add(RGB key);

  // The number of keys added.
  size_t size() const { return added_; }

  // The index of the first key added that lies closer than kClusterDistance
  // to c; -1 when none does.
  int64_t firstWithin(RGB c) const;

 private:
  struct Entry {
    RGB key;
    uint32_t index;
  };
  size_t added_ = 0;
  std::vector<std::vector<Entry>> cells_;  // allocated by the first key
};

// The nearest colour of a fixed list, as getClosestColorIndex gives it. A
// cell's candidates are worked out the first time a colour of it is asked.
class NearestColorGrid {
 public:
  // colors must outlive the grid and stay unchanged.
  explicit NearestColorGrid(const std::vector<RGB>& colors);

  bool empty() const { return colors_.empty(); }

  // getClosestColorIndex(c, colors); 0 for an empty list.
  size_t nearest(RGB c);

 private:
  struct Entry {
    RGB key;
    uint32_t index;
  };
  struct Span {
    uint32_t begin = 0;
    uint32_t end = 0;
    bool known = false;
  };
  const Span& candidates(size_t cell);

  const std::vector<RGB>& colors_;
  std::vector<Span> spans_;
  std::vector<Entry> entries_;
};

}  // namespace curvelle
