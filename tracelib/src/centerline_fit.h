// Centre-line tracing, last stage: cubic Bezier pieces through a run of
// centre points.
#pragma once

#include <vector>

#include "tracelib/centerline.h"

namespace tracelib::detail {

// Fits cubic pieces to points (a loop when closed, whose first point is not
// repeated at the end) so that every point lies within tolerance of them.
// Sharp turns, and the points at the indices `corners`, become corners kept
// exactly, as are the first and last points of an open run. Returns the
// pieces in order from points.front(), or for a loop from a corner round to it.
std::vector<StrokeSegment> fitBezier(const std::vector<DPoint>& points, bool closed,
                                     const std::vector<size_t>& corners, double tolerance);

}  // namespace tracelib::detail
