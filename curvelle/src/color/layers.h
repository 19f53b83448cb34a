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

// One byte per pixel: the index of the colour it was assigned to. One byte
// holds every index of a list of at most 256 colours, so the pixels without a
// colour are marked in a bitmap of their own.
struct LabelImage {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> labels;  // image rows from the top
  tracelib::Bitmap colored;     // pixels that have a label
  std::vector<LabelBox> boxes;  // per label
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
