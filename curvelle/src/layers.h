// Colour mode, building the layers: assigning pixels to the base bitmap and
// the colour bitmaps, and the ordered layer list.
#pragma once

#include <cstdint>
#include <vector>

#include "color_clusters.h"
#include "tracelib/bitmap.h"
#include "tracelib/error.h"
#include "tracelib/image.h"
#include "tracelib/path.h"

namespace curvelle {

struct layerData {
  tracelib::PathList paths;  // empty until traced
  RGB color;
  int64_t area = 0;          // set pixels of bm before cleaning
  tracelib::Bitmap bm;
  bool isBase = false;
};

// Phase B: every pixel in the bitmap of its nearest colour, and the dark
// pixels also in the base bitmap. All bitmaps have the image's size, image
// row 0 in bitmap row H - 1.
struct PixelAssignment {
  std::vector<tracelib::Bitmap> colorBitmaps;  // one per colour of the list
  tracelib::Bitmap base;
  uint64_t baseSumR = 0, baseSumG = 0, baseSumB = 0;
  int64_t baseCount = 0;
};

tracelib::Result<PixelAssignment> assignPixels(const tracelib::Image& image,
                                               const std::vector<RGB>& colors, double blacklevel);

// Phase C: the white silhouette, the base layer and one layer per used
// colour, in stacking order. paintedArea is the union's set-pixel count.
struct LayerList {
  std::vector<layerData> layers;
  int64_t paintedArea = 0;
};

LayerList buildLayers(PixelAssignment assignment, const ClusterTable& table, bool forceBlack);

// White layers first, then the base layer, then the others by decreasing
// area. Layers the rule does not separate keep their order.
void sortLayers(std::vector<layerData>& layers);

}  // namespace curvelle
