// Colour mode, collecting colours: the colour distance, the nearest colour of
// a list, and the table of colour clusters built from an image.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "messages.h"
#include "tracelib/error.h"
#include "tracelib/image.h"

namespace curvelle {

struct RGB {
  uint8_t R = 0, G = 0, B = 0;
  // 0xRRGGBB
  uint32_t Hex() const { return uint32_t{R} << 16 | uint32_t{G} << 8 | uint32_t{B}; }
  friend bool operator==(const RGB&, const RGB&) = default;
};

inline constexpr RGB kWhite{255, 255, 255};

struct colorCluster {
  int64_t count = 0;
  uint64_t sumR = 0, sumG = 0, sumB = 0;
  RGB rep;
};

// Luma-weighted Euclidean distance of two colours, channels 0..255.
double colorDistance(RGB p, RGB q);

// The index of the colour of the list nearest to (r, g, b); ties go to the
// lowest index; 0 for an empty list.
size_t getClosestColorIndex(uint8_t r, uint8_t g, uint8_t b, const std::vector<RGB>& colors);

// Colours closer than this to a cluster's key join that cluster.
inline constexpr double kClusterDistance = 15.0;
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

  // Sets every cluster's rep to the truncated mean of its pixels.
  void finish();

 private:
  int64_t found(RGB c);

  std::vector<RGB> keys_;
  std::vector<colorCluster> clusters_;
  // Answers of addNearest for colours that have a cluster. A positive answer
  // never changes: clusters are only appended after it.
  std::unordered_map<uint32_t, int64_t> nearest_;
  // White alone may stay without a cluster; the clusters before this index
  // are known to lie too far from it.
  size_t whiteSearched_ = 0;
};

// Phase A: the clusters of the image's colours. Palette images count their
// palette entries; other images cluster pixel by pixel and fail with the
// colour-limit message beyond kMaxClusters clusters. rep is set.
tracelib::Result<ClusterTable> collectColors(const tracelib::Image& image, const Printer& printer);

}  // namespace curvelle
