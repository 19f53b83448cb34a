// Centre-line tracing, third stage: the pruned graph's runs as strokes on the
// sub-pixel centre of their lines, meeting exactly at junctions.
#pragma once

#include <vector>

#include "centerline_graph.h"
#include "tracelib/centerline.h"

namespace tracelib::detail {

// The ridge of the distance field across the run at pixel index i, in the
// bitmap's pixel units (pixel centres at whole numbers): where it lies, and
// the width of the line there.
struct RidgePoint {
  DPoint At;
  double Width = 0;
};
RidgePoint ridgeAcross(const PixelGrid& grid, const DistanceField& distance, int64_t i,
                       DPoint normal);

// One stroke per live run of the graph, fitted within tolerance; the runs
// may be worked on through parallel.
std::vector<Stroke> strokesFromGraph(const SkeletonGraph& graph, const PixelGrid& grid,
                                     const DistanceField& distance, double tolerance,
                                     const ParallelFor& parallel = {});

}  // namespace tracelib::detail
