// Colour mode, phase D: cleaning and tracing the layers in parallel.
#include "layer_tracing.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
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
  // A pass that changes nothing leaves a fixed point: every later pass of the
  // same kind would repeat it, so the passes stop there with the same result.
  for (int64_t i = 0; i < dilations; ++i) {
    const bool changed = dilateBitmap(bm, other);
    std::swap(bm, other);
    if (!changed) break;
  }
  for (int64_t i = 0; i < passes.erosions; ++i) {
    const bool changed = erodeBitmap(bm, other);
    std::swap(bm, other);
    if (!changed) break;
  }
  return std::nullopt;
}

namespace {

// Each dilation pass carries a set pixel one step further (four neighbours),
// so after (W - 1) + (H - 1) passes any set pixel has reached every pixel:
// the result is known without running them (a lone pixel of a tall image
// with a huge background dilation would otherwise take W + H full passes).
void fillWhenDilationsReachEverything(tracelib::Bitmap& bm, CleaningPasses& passes) {
  if (bm.W <= 0 || bm.H <= 0 || passes.dilations < bm.W - 1 + bm.H - 1) return;
  if (countSetPixels(bm) == 0) return;
  const int64_t used = bm.W % 64;
  const tracelib::Word last = used == 0 ? ~tracelib::Word{0} : ~tracelib::Word{0} << (64 - used);
  for (int64_t y = 0; y < bm.H; ++y) {
    tracelib::Word* row = &bm.Map[static_cast<size_t>(y * bm.Dy)];
    for (int64_t x = 0; x < bm.Dy; ++x) row[x] = x == bm.Dy - 1 ? last : ~tracelib::Word{0};
  }
  passes.dilations = 0;
}

tracelib::Status cleanAndTrace(layerData& layer, const LabelImage& labels, int64_t total,
                               const tracelib::Config& config, int64_t bgDilation,
                               const Printer& printer, LayerBudget& budget,
                               const std::atomic<bool>& cancelled) {
  if (cancelled.load(std::memory_order_relaxed)) return std::nullopt;
  const uint64_t taken = layerTaskBytes(labels.w, labels.h);
  if (auto err = budget.grow(taken)) return err;
  if (auto err = layerBitmap(layer, labels)) {
    budget.shrink(taken);
    return err;
  }
  CleaningPasses passes = cleaningPasses(layer.area, total, layer.color == kWhite, bgDilation);
  fillWhenDilationsReachEverything(layer.bm, passes);
  if (auto err = cleanLayer(layer, passes)) {
    budget.shrink(taken);
    return err;
  }
  if (cancelled.load(std::memory_order_relaxed)) {
    layer.bm = tracelib::Bitmap{};
    budget.shrink(taken);
    return std::nullopt;
  }
  // Closing fills narrow white gaps in a layer, such as white lettering on a
  // colour; white kept white must show through every layer above the
  // silhouette.
  if (!isSilhouette(layer) && !labels.keptWhite.Map.empty()) {
    for (size_t i = 0; i < layer.bm.Map.size(); ++i) layer.bm.Map[i] &= ~labels.keptWhite.Map[i];
  }
  // The scratch bitmap is gone; tracing holds the bitmap and at most a
  // copy's worth of its rows, and charges the paths as it finds them; the
  // paths' share stays until composition.
  const uint64_t w = static_cast<uint64_t>(layer.bm.W);
  const uint64_t h = static_cast<uint64_t>(layer.bm.H);
  const uint64_t bitmap = bitmapBytes(w, h);
  const uint64_t tracing = bitmap + traceBytes(w, h);
  if (tracing > taken) {
    if (auto err = budget.grow(tracing - taken)) {
      budget.shrink(taken);
      return err;
    }
  } else {
    budget.shrink(taken - tracing);
  }
  TraceCharge charge([&budget](uint64_t bytes) { return budget.grow(bytes); });
  const tracelib::Config charged = charge.attachTo(config);
  // Composition needs only the paths, so the bitmap is decomposed in place.
  tracelib::TraceResult result = tracelib::TraceInPlace(layer.bm, &charged);
  layer.bm = tracelib::Bitmap{};
  if (result.Err) {
    budget.shrink(tracing + charge.charged());
    if (tracelib::Status refused = charge.refusal()) return refused;
    // A partial result is never kept: nothing of a failed layer is rendered.
    return printer.translated(*result.Err);
  }
  layer.paths = std::move(result.Paths);
  budget.shrink(tracing);
  return std::nullopt;
}

}  // namespace

uint64_t layerTaskBytes(int64_t w, int64_t h) {
  return 3 * bitmapBytes(static_cast<uint64_t>(std::max<int64_t>(w, 0)),
                         static_cast<uint64_t>(std::max<int64_t>(h, 0)));
}

tracelib::Status LayerBudget::grow(uint64_t bytes) {
  // One task grows the share at a time; while it waits for room the others
  // wait here, and the budget lets a job whose every holder waits go ahead.
  const std::lock_guard<std::mutex> hold(lock_);
  return job_.resize(job_.bytes() + bytes);
}

void LayerBudget::shrink(uint64_t bytes) {
  const std::lock_guard<std::mutex> hold(lock_);
  const uint64_t held = job_.bytes();
  (void)job_.resize(held - std::min(held, bytes));
}

tracelib::Status traceLayers(std::vector<layerData>& layers, const LabelImage& labels,
                             int64_t total, const tracelib::Config& config, int64_t bgDilation,
                             const Printer& printer, LayerBudget& budget) {
  // The first failure (a refusal of the budget, say) dooms the document:
  // layers not yet begun are skipped, and those under way stop before tracing.
  std::atomic<bool> cancelled{false};
  return runAll(layers.size(), [&](size_t i) -> tracelib::Status {
    tracelib::Status status;
    try {
      status = cleanAndTrace(layers[i], labels, total, config, bgDilation, printer, budget,
                             cancelled);
    } catch (const std::bad_alloc&) {
      status = tracelib::OutOfMemoryError();
    }
    if (status) cancelled.store(true, std::memory_order_relaxed);
    return status;
  });
}

}  // namespace curvelle
