// Colour mode, phase D: cleaning every layer by dilation and erosion and
// tracing it, one task per layer.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "layers.h"
#include "memory_budget.h"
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

// Bytes a layer's task needs before it cuts its bitmap: the w x h layer
// bitmap, the scratch bitmap of cleaning and the tracer's working copy. Once
// cleaned, the task's share becomes the bitmap and traceBytes of it.
uint64_t layerTaskBytes(int64_t w, int64_t h);

// A colour job's share of the run's memory budget, grown by each layer task
// before it allocates (waiting for room) and shrunk when it lets go.
class LayerBudget {
 public:
  explicit LayerBudget(MemoryReservation& job) : job_(job) {}
  tracelib::Status grow(uint64_t bytes);
  void shrink(uint64_t bytes);

 private:
  std::mutex lock_;
  MemoryReservation& job_;
};

// Cleans and traces every layer on a task of its own, on the shared task
// scheduler. A colour layer's bitmap is cut from labels when its task starts,
// after the task has drawn its share from budget, and every bitmap is
// dropped once traced: only the paths (and their share) are kept. The first
// error cancels the layers not yet traced; it is returned, with the
// library's text passed through the printer.
tracelib::Status traceLayers(std::vector<layerData>& layers, const LabelImage& labels,
                             int64_t total, const tracelib::Config& config, int64_t bgDilation,
                             const Printer& printer, LayerBudget& budget);

}  // namespace curvelle
