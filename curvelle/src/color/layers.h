// Colour mode, building the layers: assigning pixels to the base bitmap and
// the colours, and the ordered layer list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color_clusters.h"
#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/image.h"
#include "tracelib/path.h"

namespace curvelle {

inline constexpr int32_t kNoLabel = -1;

struct layerData {
  tracelib::PathList paths;  // empty until traced
  RGB color;
  int64_t area = 0;          // set pixels of bm before cleaning
  tracelib::Bitmap bm;
  bool isBase = false;
  // A colour layer's bm is cut from the label image only when the layer is
  // cleaned, so that the bitmaps of all colours never exist at once.
  int32_t label = kNoLabel;
};

// The rows and columns, from the image's top-left corner, in which a label
// occurs; empty when it occurs nowhere.
struct LabelBox {
  int64_t minCol = INT64_MAX, maxCol = -1, minRow = INT64_MAX, maxRow = -1;
  void add(int64_t c, int64_t r) {
    if (c < minCol) minCol = c;
    if (c > maxCol) maxCol = c;
    if (r < minRow) minRow = r;
    if (r > maxRow) maxRow = r;
  }
};

// The labels that occur in each cell of kCellRows image rows by 64 columns
// (one bitmap word wide): cutting a layer's bitmap skips the cells without its
// label, so scattered colours do not each cost a scan of the whole image.
class LabelCells {
 public:
  static constexpr int64_t kCellRows = 8;

  LabelCells() = default;
  LabelCells(int64_t w, int64_t h, size_t labelCount);
  // What the cells of a w x h image with labelCount labels take.
  static uint64_t bytesFor(uint64_t w, uint64_t h, uint64_t labelCount);

  void add(int64_t c, int64_t r, size_t label) {
    const size_t at = cellOf(c / 64, r / kCellRows) * stride_ + label / 64;
    sets_[at] |= uint64_t{1} << (label % 64);
  }
  // Cell column x (the bitmap word x), cell row y.
  bool has(int64_t x, int64_t y, size_t label) const {
    const size_t at = cellOf(x, y) * stride_ + label / 64;
    return (sets_[at] >> (label % 64)) & 1;
  }

 private:
  size_t cellOf(int64_t x, int64_t y) const { return static_cast<size_t>(y * columns_ + x); }

  int64_t columns_ = 0;
  size_t stride_ = 0;           // words per cell: one bit per label
  std::vector<uint64_t> sets_;  // cell rows from the image's top
};

// One byte per pixel: the index of the colour it was assigned to. One byte
// holds every index of a list of at most 256 colours, so the pixels without a
// colour are marked in a bitmap of their own.
struct LabelImage {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> labels;  // image rows from the top
  tracelib::Bitmap colored;     // pixels that have a label
  std::vector<LabelBox> boxes;  // per label
  LabelCells cells;
  // Painted white pixels that have no colour; empty when there are none.
  // Cleaning must not paint them over (see traceLayers).
  tracelib::Bitmap keptWhite;
};

// The w x h bitmap of the pixels labelled label.
tracelib::Result<tracelib::Bitmap> labelBitmap(const LabelImage& image, size_t label);

// Phase B: every painted pixel labelled with its nearest colour, and the
// dark pixels also in the base bitmap. Pure white is labelled only when a
// colour key lies within the cluster distance of white; otherwise it stays
// white: painted, but in no colour. Bitmaps have the image's size, image row
// 0 in bitmap row H - 1.
struct PixelAssignment {
  LabelImage labels;
  std::vector<int64_t> colorAreas;  // pixels per colour of the list
  tracelib::Bitmap base;
  tracelib::Bitmap painted;  // colours, base and white pixels without a colour
  uint64_t baseSumR = 0, baseSumG = 0, baseSumB = 0;
  int64_t baseCount = 0;
};

// Whether colour assignment gives pure white a colour of the list: only a key
// within the cluster distance of white takes it.
bool whiteTakesAColour(const std::vector<RGB>& colors);

tracelib::Result<PixelAssignment> assignPixels(const tracelib::Image& image,
                                               const std::vector<RGB>& colors, double blacklevel);

// Phase C: the white silhouette, the base layer and one layer per used
// colour, in stacking order. paintedArea is the union's set-pixel count.
// Colour layers carry their label and an empty bm (see layerBitmap).
struct LayerList {
  std::vector<layerData> layers;
  int64_t paintedArea = 0;
  LabelImage labels;
};

LayerList buildLayers(PixelAssignment assignment, const ClusterTable& table, bool forceBlack);

// Whether the layer is the white silhouette of everything painted.
inline bool isSilhouette(const layerData& layer) {
  return layer.label == kNoLabel && !layer.isBase;
}

// Makes a colour layer's bm from the labels when it has none yet.
tracelib::Status layerBitmap(layerData& layer, const LabelImage& labels);

// White layers first, then the base layer, then the others by decreasing
// area. Layers the rule does not separate keep their order.
void sortLayers(std::vector<layerData>& layers);

}  // namespace curvelle
