// Strokes gathered by the width they are drawn with, for writers that set
// the width once per group.
#pragma once

#include <span>
#include <vector>

#include "companion.h"
#include "tracelib/centerline.h"

namespace tracelib::detail {

struct StrokeGroup {
  double Width = 1;             // in pixels
  std::vector<size_t> Strokes;  // indices, in drawing order
};

// By measured width rounded to whole pixels (at least one), thinnest first;
// one group of style.FixedWidth when that is set.
TRACELIB_COMPANION std::vector<StrokeGroup> groupStrokes(std::span<const Stroke> strokes,
                                                         const StrokeStyle& style);

}  // namespace tracelib::detail
