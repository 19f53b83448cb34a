// Colour mode, phase D: cleaning and tracing the layers in parallel.
#include "layer_tracing.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "morphology.h"
#include "tasks.h"

namespace curvelle {

CleaningPasses cleaningPasses(int64_t area, int64_t total, bool white, int64_t bgDilation) {
  const double ratio = static_cast<double>(area) / static_cast<double>(total);
  const int64_t n = ratio > 0.5 ? 3 : ratio > 0.2 ? 2 : 1;
  int64_t d = n;
  if (white) {
    // Saturates instead of overflowing for extreme option values.
    d = bgDilation > std::numeric_limits<int64_t>::max() - n ? std::numeric_limits<int64_t>::max()
                                                             : n + bgDilation;
  }
  return {std::max<int64_t>(d, 0), n};
}

tracelib::Status cleanLayer(layerData& layer, CleaningPasses passes) {
  tracelib::Bitmap& bm = layer.bm;
  // After W + H dilations every pixel lies within reach of any set pixel, so
  // further passes change nothing; this bounds the work for huge option values.
  const int64_t dilations = std::min(passes.dilations, bm.W + bm.H);
  if (dilations + passes.erosions == 0) return std::nullopt;
  auto scratch = tracelib::NewBitmap(bm.W, bm.H);
  if (!scratch) return scratch.error();
  tracelib::Bitmap other = std::move(scratch).value();
  for (int64_t i = 0; i < dilations; ++i) {
    dilateBitmap(bm, other);
    std::swap(bm, other);
  }
  for (int64_t i = 0; i < passes.erosions; ++i) {
    erodeBitmap(bm, other);
    std::swap(bm, other);
  }
  return std::nullopt;
}

namespace {

tracelib::Status cleanAndTrace(layerData& layer, int64_t total, const tracelib::Config& config,
                               int64_t bgDilation, const Printer& printer) {
  const CleaningPasses passes =
      cleaningPasses(layer.area, total, layer.color == kWhite, bgDilation);
  if (auto err = cleanLayer(layer, passes)) return err;
  tracelib::TraceResult result = tracelib::Trace(layer.bm, &config);
  // A partial result is never kept: nothing of a failed layer is rendered.
  if (result.Err) return tracelib::Error(printer.text(result.Err->text()));
  layer.paths = std::move(result.Paths);
  return std::nullopt;
}

}  // namespace

tracelib::Status traceLayers(std::vector<layerData>& layers, int64_t total,
                             const tracelib::Config& config, int64_t bgDilation,
                             const Printer& printer) {
  return runAll(layers.size(), [&](size_t i) -> tracelib::Status {
    try {
      return cleanAndTrace(layers[i], total, config, bgDilation, printer);
    } catch (const std::bad_alloc&) {
      return tracelib::Error("out of memory");
    }
  });
}

}  // namespace curvelle
