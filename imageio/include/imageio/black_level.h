// The black-level test that turns a decoded colour into a bitmap pixel.
#pragma once

#include "tracelib/bitmap.h"
#include "tracelib/image.h"

namespace imageio {

// The bound r + g + b may reach for a black pixel, in double precision.
inline double blackBound(double level) { return (3 * level) * 65535; }

// Black when at least half opaque and r + g + b <= bound, on 16-bit
// premultiplied components. The integer sum converts to double exactly.
inline bool isBlackWithin(const tracelib::RGBA64Color& c, double bound) {
  if (c.A < 0x8000) return false;
  return static_cast<double>(uint32_t{c.R} + c.G + c.B) <= bound;
}

inline bool isBlack(const tracelib::RGBA64Color& c, double level) {
  return isBlackWithin(c, blackBound(level));
}

// Called for every pixel: the bound is worked out once.
inline tracelib::ValuePredicate blackLevelTest(double level) {
  return [bound = blackBound(level)](const tracelib::ColorValue& v) {
    return isBlackWithin(v.toRGBA64(), bound);
  };
}

}  // namespace imageio
