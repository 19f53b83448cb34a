// Whole-bitmap operations of colour mode, on 64-pixel words: set-pixel
// counts, union, and one-pass dilation and erosion with the four edge
// neighbours.
#pragma once

#include <cstdint>

#include "tracelib/bitmap.h"

namespace curvelle {

// Number of set bits in all words of Map.
int64_t countSetPixels(const tracelib::Bitmap& bitmap);

// into |= from, word by word; both have the same size.
void unionInto(tracelib::Bitmap& into, const tracelib::Bitmap& from);

// A pixel of destination is set when the source pixel or one of its four edge
// neighbours is set; pixels outside the image count as unset. Returns whether
// any pixel changed.
bool dilateBitmap(const tracelib::Bitmap& source, tracelib::Bitmap& destination);

// A pixel of destination is set when the source pixel and all four edge
// neighbours are set; pixels outside the image count as set, so the border
// does not eat into a layer. Returns whether any pixel changed.
bool erodeBitmap(const tracelib::Bitmap& source, tracelib::Bitmap& destination);

}  // namespace curvelle
