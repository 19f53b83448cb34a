// Colour mode, phase D: cleaning every layer by dilation and erosion and
// tracing it, one task per layer.
#pragma once

#include <cstdint>
#include <vector>

#include "layers.h"
#include "messages.h"
#include "tracelib/error.h"
#include "tracelib/trace.h"

namespace curvelle {

struct CleaningPasses {
  int64_t dilations = 0;
  int64_t erosions = 0;
};

// Passes for a layer of the given area out of total painted pixels: 3 above
// half, 2 above a fifth, else 1, each way; white layers add bgDilation to
// their dilations (never below 0).
CleaningPasses cleaningPasses(int64_t area, int64_t total, bool white, int64_t bgDilation);

// Applies the passes to layer.bm (dilations first), using one scratch bitmap.
tracelib::Status cleanLayer(layerData& layer, CleaningPasses passes);

// Bytes a layer's task holds at most while it cleans and traces a w x h
// layer: its bitmap, the scratch bitmap and the tracer's working copy (the
// path lists come on top).
int64_t layerTaskBytes(int64_t w, int64_t h);

// Cleans and traces every layer on a task of its own, on the shared task
// scheduler. A colour layer's bitmap is cut from labels when its task starts
// and every bitmap is dropped once traced: only the paths are kept. Every
// task runs to its end; the first error in time is returned, with the
// library's text passed through the printer.
tracelib::Status traceLayers(std::vector<layerData>& layers, const LabelImage& labels,
                             int64_t total, const tracelib::Config& config, int64_t bgDilation,
                             const Printer& printer);

}  // namespace curvelle
