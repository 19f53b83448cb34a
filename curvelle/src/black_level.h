// The black-level test that turns a decoded colour into a bitmap pixel.
#pragma once

#include "tracelib/bitmap.h"
#include "tracelib/image.h"

namespace curvelle {

// Black when at least half opaque and r + g + b <= 3 * level * 65535, all on
// 16-bit premultiplied components. The sum and the bound are taken in double
// precision, the bound as (3 * level) * 65535.
inline bool isBlack(const tracelib::RGBA64Color& c, double level) {
  if (c.A < 0x8000) return false;
  const double sum = static_cast<double>(c.R) + static_cast<double>(c.G) + static_cast<double>(c.B);
  return sum <= (3 * level) * 65535;
}

inline tracelib::ValuePredicate blackLevelTest(double level) {
  return [level](const tracelib::ColorValue& v) { return isBlack(v.toRGBA64(), level); };
}

}  // namespace curvelle
