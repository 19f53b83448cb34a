// Colour mode, collecting colours: the nearest colour of a list and the table
// of colour clusters built from an image.
#pragma once

#include <cstdint>
#include <vector>

#include "color_distance.h"
#include "color_search.h"
#include "messages.h"
#include "tracelib/error.h"
#include "tracelib/image.h"

namespace curvelle {

struct colorCluster {
  int64_t count = 0;
  uint64_t sumR = 0, sumG = 0, sumB = 0;
  RGB rep;
};

// The index of the colour of the list nearest to (r, g, b); ties go to the
// lowest index; 0 for an empty list.
size_t getClosestColorIndex(uint8_t r, uint8_t g, uint8_t b, const std::vector<RGB>& colors);

inline constexpr size_t kMaxClusters = 256;

// The clusters keyed by the colour that founded them, in the order they were
// founded. That order is the colour list's order and the order in which a
// colour searches for its cluster, so the same image always gives the same
// table.
class ClusterTable {
 public:
  size_t size() const { return keys_.size(); }
  const std::vector<RGB>& keys() const { return keys_; }
  const std::vector<colorCluster>& clusters() const { return clusters_; }

  // Adds n pixels of colour c to the cluster keyed exactly by c, founding it
  // when it does not exist.
  void addExact(RGB c, int64_t n);

  // Adds one pixel to the first cluster whose key lies closer than
  // kClusterDistance. Otherwise a non-white colour founds a new cluster and
  // white is dropped. Returns the cluster's index, or -1 when dropped.
  int64_t addNearest(RGB c);

  // Adds n pixels of colour c to the cluster at index.
  void addTo(size_t index, RGB c, int64_t n);

  // Sets every cluster's rep to the truncated mean of its pixels and drops
  // the search grid.
  void finish();

 private:
  int64_t found(RGB c);

  std::vector<RGB> keys_;
  std::vector<colorCluster> clusters_;
  // The keys for addNearest; it catches up with keys founded by addExact.
  ClusterKeyGrid grid_;
};

// Phase A: the clusters of the image's colours. Palette images count their
// palette entries; other images cluster pixel by pixel and fail with the
// colour-limit message beyond kMaxClusters clusters. rep is set.
tracelib::Result<ClusterTable> collectColors(const tracelib::Image& image, const Printer& printer);

}  // namespace curvelle
