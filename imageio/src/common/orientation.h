// The orientation a camera records in its EXIF block, and turning a decoded
// image upright by it.
#pragma once

#include <cstdint>
#include <span>

#include "tracelib/image.h"

namespace imageio {

// The orientation tag (1 to 8) of an EXIF block given from its "Exif\0\0"
// header on; 1 (as stored) when the block holds none or is damaged.
int exifOrientation(std::span<const uint8_t> exif);

// True when the orientation swaps width and height (5 to 8).
inline bool swapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The image as it should be shown: mirrored and turned as the orientation
// says. Needs a second image of the same size while it works.
tracelib::Image applyOrientation(tracelib::Image image, int orientation);

}  // namespace imageio
