// Colour mode: the colour distance.
#include "color_distance.h"

#include <cmath>

namespace curvelle {

double colorDistance(RGB p, RGB q) {
  const double dr = p.R - q.R;
  const double dg = p.G - q.G;
  const double db = p.B - q.B;
  return std::sqrt(0.299 * dr * dr + 0.587 * dg * dg + 0.114 * db * db);
}

}  // namespace curvelle
