// Centre-line tracing, second stage: the skeleton as a graph of ends and
// junctions joined by runs of pixels, with the spurs pruned.
#pragma once

#include <cstdint>
#include <vector>

#include "centerline_skeleton.h"

namespace tracelib::detail {

struct SkeletonNode {
  std::vector<int64_t> Pixels;  // grid indices; several for a junction
  double Radius = 0;            // largest distance over them
  bool LostSpurs = false;       // branches of it were pruned: a corner may be here
};

// A run of skeleton pixels from node From to node To (both ends included).
// A loop without junction has From == To == -1 and Closed set; a lone dot is
// a run of one pixel between -1 and -1.
struct SkeletonEdge {
  int From = -1;
  int To = -1;
  std::vector<int64_t> Pixels;
  bool Closed = false;
  bool Alive = true;
  // Pixels of the run where a junction lost its spurs and two branches were
  // joined: where a sharp corner of the line may lie.
  std::vector<int64_t> Kinks;
};

struct SkeletonGraph {
  std::vector<SkeletonNode> Nodes;
  std::vector<SkeletonEdge> Edges;
};

// The graph of a thinned grid. distance: the grid's distance field.
SkeletonGraph buildGraph(const PixelGrid& skeleton, const DistanceField& distance,
                         const ParallelFor& parallel = {});

// Removes end branches shorter than about the line width at their junction,
// or tapering into a corner, then joins the runs through nodes where only two
// remain. Never removes every branch of a junction.
void pruneSpurs(SkeletonGraph& graph, const PixelGrid& grid, const DistanceField& distance);

}  // namespace tracelib::detail
