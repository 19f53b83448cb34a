// Hand-built lattice paths for the curve stages, traversed as decomposition
// does: counter-clockwise, starting at the top-left corner, first step down.
#pragma once

#include <cstdint>
#include <vector>

#include "trace.h"
#include "tracelib/path.h"

namespace tracelib::testing {

// The outline of the w x h block of pixels with lower-left corner (0, 0).
inline privpath_s blockPath(int64_t w, int64_t h) {
  privpath_s pp;
  for (int64_t y = h; y > 0; --y) pp.Pt.push_back({0, y});
  for (int64_t x = 0; x < w; ++x) pp.Pt.push_back({x, 0});
  for (int64_t y = 0; y < h; ++y) pp.Pt.push_back({w, y});
  for (int64_t x = w; x > 0; --x) pp.Pt.push_back({x, h});
  pp.Len = static_cast<int64_t>(pp.Pt.size());
  return pp;
}

// Runs the stages up to the optimal polygon.
inline void polygonStages(privpath_s& pp) {
  detail::calc_sums(pp);
  detail::calc_lon(pp);
  detail::bestpolygon(pp);
}

// Runs the stages up to smoothing.
inline void smoothStages(privpath_s& pp, double alphamax = 1.0) {
  polygonStages(pp);
  detail::adjust_vertices(pp);
  detail::smooth(pp.Curve, alphamax);
}

}  // namespace tracelib::testing
