// Colour mode, phase A: the nearest colour and the cluster table.
#include "color_clusters.h"

#include <algorithm>
#include <array>
#include <limits>

#include "color_pixels.h"

namespace curvelle {
namespace {

ClusterTable collectPalette(const tracelib::Image& image) {
  // Pixel indices are 8-bit, so 256 counters cover every possible index.
  std::array<int64_t, 256> uses{};
  const tracelib::Rect& b = image.Bounds;
  for (int64_t y = b.MinY; y < b.MaxY; ++y) {
    for (int64_t x = b.MinX; x < b.MaxX; ++x) ++uses[image.IndexAt(x, y)];
  }
  ClusterTable table;
  // Only entries present in the palette are read; counts for indices beyond the palette are
  // collected but ignored.
  const size_t entries = std::min(image.Palette.size(), uses.size());
  for (size_t i = 0; i < entries; ++i) {
    // Palette entries that are unused, less than half opaque or white never form clusters.
    if (uses[i] == 0) continue;
    const tracelib::RGBA64Color c = tracelib::toRGBA64(image.Palette[i]);
    if (c.A < kHalfAlpha16) continue;
    const RGB color = eightBitOf(c);
    if (color == kWhite) continue;
    // addExact merges duplicates, so two palette entries with the same 8-bit colour share one
    // cluster and their counts add up.
    table.addExact(color, uses[i]);
  }
  return table;
}

}  // namespace

size_t getClosestColorIndex(uint8_t r, uint8_t g, uint8_t b, const std::vector<RGB>& colors) {
  const RGB c{r, g, b};
  double best = std::numeric_limits<double>::max();
  size_t bestIndex = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    const double d = colorDistance(c, colors[i]);
    if (d < best) {
      best = d;
      bestIndex = i;
    }
    // An exact match returns at once. Otherwise the strict < keeps the earliest of equally near
    // colours.
    if (d == 0) return i;
  }
  return bestIndex;
}

void ClusterTable::addTo(size_t index, RGB c, int64_t n) {
  colorCluster& cluster = clusters_[index];
  // The sums are unsigned 64-bit, so pixel count times an 8-bit channel value is added without
  // sign conversion.
  const auto un = static_cast<uint64_t>(n);
  cluster.count += n;
  cluster.sumR += un * c.R;
  cluster.sumG += un * c.G;
  cluster.sumB += un * c.B;
}

int64_t ClusterTable::found(RGB c) {
  keys_.push_back(c);
  clusters_.emplace_back();
  return static_cast<int64_t>(keys_.size() - 1);
}

void ClusterTable::addExact(RGB c, int64_t n) {
  const auto it = std::find(keys_.begin(), keys_.end(), c);
  const size_t index =
      it != keys_.end() ? static_cast<size_t>(it - keys_.begin()) : static_cast<size_t>(found(c));
  addTo(index, c, n);
}

int64_t ClusterTable::addNearest(RGB c) {
  // grid_.size() counts the keys already indexed, so only keys founded since then, for example by
  // addExact, are added before the search.
  for (size_t i = grid_.size(); i < keys_.size(); ++i) grid_.add(keys_[i]);
  int64_t index = grid_.firstWithin(c);
  if (index < 0) {
    // White never founds a cluster but may still join one whose key is near enough.
    if (c == kWhite) return -1;
    index = found(c);
    grid_.add(c);
  }
  addTo(static_cast<size_t>(index), c, 1);
  return index;
}

void ClusterTable::finish() {
  // Clearing the grid means a later addNearest would re-add every key, starting from index 0.
  grid_ = ClusterKeyGrid();
  for (colorCluster& cluster : clusters_) {
    if (cluster.count <= 0) continue;
    const auto n = static_cast<uint64_t>(cluster.count);
    // The mean is truncated: three pixels with red 10, 10 and 11 sum to 31, and 31 / 3 gives 10.
    cluster.rep = {static_cast<uint8_t>(cluster.sumR / n), static_cast<uint8_t>(cluster.sumG / n),
                   static_cast<uint8_t>(cluster.sumB / n)};
  }
}

tracelib::Result<ClusterTable> collectColors(const tracelib::Image& image, const Printer& printer) {
  if (image.Format == tracelib::PixelFormat::Paletted) {
    ClusterTable table = collectPalette(image);
    // The palette path skips the limit check, since collectPalette reads at most 256 entries and
    // the limit only fails above 256.
    table.finish();
    return table;
  }

  ClusterTable table;
  const bool nrgba = storesNRGBA(image);
  bool overLimit = false;
  // Runs of one colour repeat the previous answer; no cluster can be founded
  // inside such a run after its first pixel.
  PixelKey lastKey = 0;
  int64_t lastIndex = -1;
  bool haveLast = false;
  RGB lastColor;
  forEachPixelKey(image, [&](int64_t, int64_t, PixelKey key) {
    if (overLimit) return;
    // A pixel with the same key as the one before reuses that answer. It joins the last cluster,
    // or is dropped when the last pixel was dropped, meaning lastIndex is -1.
    if (haveLast && key == lastKey) {
      if (lastIndex >= 0) table.addTo(static_cast<size_t>(lastIndex), lastColor, 1);
      return;
    }
    haveLast = true;
    lastKey = key;
    // lastIndex is reset first, so a run whose first pixel is rejected as translucent stays
    // dropped.
    lastIndex = -1;
    if (nrgba) {
      const tracelib::NRGBA8 s = storedOf(key);
      if (s.A < kHalfAlpha8) return;
      lastColor = {s.R, s.G, s.B};
    } else {
      const tracelib::RGBA64Color c = premultipliedOf(false, key);
      if (c.A < kHalfAlpha16) return;
      lastColor = eightBitOf(c);
    }
    lastIndex = table.addNearest(lastColor);
    // The check runs after each founding: the 257th cluster sets overLimit, and every later pixel
    // is ignored.
    if (table.size() > kMaxClusters) overLimit = true;
  });
  if (overLimit) {
    return tracelib::Error(printer.text(
        "image contains more than 256 unique colors, which exceeds the limit for color splitting"));
  }
  table.finish();
  return table;
}

}  // namespace curvelle
