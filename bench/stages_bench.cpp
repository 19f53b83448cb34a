// The tracing stages one at a time: thresholding, decomposition with the path
// tree, and each curve stage over every path of a decomposed bitmap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "decompose.h"
#include "inputs.h"
#include "trace.h"
#include "tracelib/bitmap.h"
#include "tracelib/image.h"
#include "tracelib/trace.h"

namespace {

using benchinputs::Bitmap;
using tracelib::privpath_s;

// These no-argument wrappers match the Bitmap (*)() pointer that BENCHMARK_CAPTURE passes on to
// the benchmark functions.
Bitmap page() { return benchinputs::textPage(); }
Bitmap lineArt() { return benchinputs::lineArt(4000); }
Bitmap staircase() { return benchinputs::staircase(2000); }

// An 8-bit grey image of the bitmap (black 0, white 255), rows from the top.
tracelib::Image grayImage(const Bitmap& bm, tracelib::PixelFormat format) {
  tracelib::Image img = tracelib::Image::make(format, {0, 0, bm.W, bm.H});
  const int bpp = tracelib::bytesPerPixel(format);
  for (int64_t y = 0; y < bm.H; ++y) {
    for (int64_t x = 0; x < bm.W; ++x) {
      // Bitmap row H - 1 - y feeds image row y, so image row 0 shows the bitmap's highest row.
      const uint8_t v = bm.Get(x, bm.H - 1 - y) ? 0 : 255;
      for (int b = 0; b < bpp; ++b) img.Pix[img.offset(x, y) + b] = v;
    }
  }
  return img;
}

void threshold(benchmark::State& state, tracelib::PixelFormat format, bool custom) {
  const tracelib::Image img = grayImage(page(), format);
  tracelib::ValuePredicate pred;
  // The custom predicate calls a pixel black when its 16-bit red component is below half scale.
  // Without it, pred stays empty and BitmapFromImage receives an unset predicate.
  if (custom) pred = [](const tracelib::ColorValue& c) { return c.toRGBA64().R < 0x8000; };
  for (auto _ : state) benchmark::DoNotOptimize(tracelib::BitmapFromImage(img, pred));
  // Throughput is measured against the image's raw pixel buffer, which differs between the grey
  // and RGBA formats.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(img.Pix.size()));
}
BENCHMARK_CAPTURE(threshold, gray_page, tracelib::PixelFormat::Gray, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(threshold, rgba_page, tracelib::PixelFormat::NRGBA, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(threshold, gray_page_predicate, tracelib::PixelFormat::Gray, true)
    ->Unit(benchmark::kMillisecond);

// bm_to_pathlist: decomposition followed by the path tree.
void decompose(benchmark::State& state, Bitmap (*make)()) {
  const Bitmap bm = make();
  const tracelib::Config config = tracelib::DefaultConfig();
  for (auto _ : state) {
    tracelib::PathList list;
    // Each iteration decomposes into a new list; a nonzero return marks the run as skipped.
    if (tracelib::detail::bm_to_pathlist(bm, list, config, nullptr) != 0) {
      state.SkipWithError("decomposition failed");
    }
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK_CAPTURE(decompose, text_page, page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompose, line_art_4000, lineArt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompose, noise_2000, benchinputs::noise)->Unit(benchmark::kMillisecond);

// The path tree alone, on the decomposed paths relinked in discovery order.
void pathTree(benchmark::State& state, Bitmap (*make)()) {
  const Bitmap bm = make();
  tracelib::PathList list;
  // Decomposition runs once, outside the timed loop.
  tracelib::detail::bm_to_pathlist(bm, list, tracelib::DefaultConfig(), nullptr);
  std::vector<tracelib::Path*> order;
  for (tracelib::Path* p = list.first(); p != nullptr; p = p->Next) order.push_back(p);
  // The paths are sorted by their first point, larger Y first and then smaller X.
  std::sort(order.begin(), order.end(), [](const tracelib::Path* a, const tracelib::Path* b) {
    const tracelib::Point& pa = a->Priv->Pt[0];
    const tracelib::Point& pb = b->Priv->Pt[0];
    return pa.Y != pb.Y ? pa.Y > pb.Y : pa.X < pb.X;
  });
  // One scratch bitmap the size of the input is reused by every tree pass.
  tracelib::Bitmap scratch = tracelib::NewBitmap(bm.W, bm.H).value();
  for (auto _ : state) {
    for (size_t i = 0; i < order.size(); ++i) {
      // The Next links are rebuilt before each pass, so every iteration starts from the same
      // sorted chain whatever the previous pass did to the links.
      order[i]->Next = i + 1 < order.size() ? order[i + 1] : nullptr;
    }
    tracelib::detail::pathlist_to_tree(order.empty() ? nullptr : order[0], scratch);
  }
}
BENCHMARK_CAPTURE(pathTree, text_page, page)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pathTree, line_art_4000, lineArt)->Unit(benchmark::kMillisecond);

// Copies of the working records of every path, each prepared up to a stage.
std::vector<privpath_s> recordsOf(const Bitmap& bm) {
  tracelib::PathList list;
  tracelib::detail::bm_to_pathlist(bm, list, tracelib::DefaultConfig(), nullptr);
  std::vector<privpath_s> records;
  // The working records are copied out, so they outlive the list that is destroyed on return.
  for (tracelib::Path* p = list.first(); p != nullptr; p = p->Next) records.push_back(*p->Priv);
  return records;
}

enum class Stage { Polygon, Adjust, Smooth, Opticurve };

// Runs every stage before `stage` once, then times `stage` alone over all paths.
void curveStage(benchmark::State& state, Bitmap (*make)(), Stage stage) {
  namespace d = tracelib::detail;
  std::vector<privpath_s> records = recordsOf(make());
  // Each record is brought up to the input of the timed stage: sums always, then the polygon for
  // Adjust and later stages, then adjusted vertices for Smooth and Opticurve.
  for (privpath_s& pp : records) {
    d::calc_sums(pp);
    if (stage > Stage::Polygon) {
      d::calc_lon(pp);
      d::bestpolygon(pp);
    }
    if (stage > Stage::Adjust) d::adjust_vertices(pp);
  }
  // Smoothing changes the curve in place: it is timed with the adjustment
  // that rebuilds its input, and the adjustment alone is subtracted by eye.
  if (stage == Stage::Opticurve) {
    // Opticurve works on a smoothed curve, so smoothing is applied once here before the timed
    // loop.
    for (privpath_s& pp : records) d::smooth(pp.Curve, 1.0);
  }
  for (auto _ : state) {
    for (privpath_s& pp : records) {
      switch (stage) {
        case Stage::Polygon:
          d::calc_lon(pp);
          d::bestpolygon(pp);
          break;
        case Stage::Adjust:
          d::adjust_vertices(pp);
          break;
        case Stage::Smooth:
          d::adjust_vertices(pp);
          d::smooth(pp.Curve, 1.0);
          break;
        case Stage::Opticurve:
          d::opticurve(pp, 0.2);
          break;
      }
    }
    // ClobberMemory makes the writes into the records count as observable, so the stage work
    // cannot be dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(curveStage, polygon_text_page, page, Stage::Polygon)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curveStage, polygon_line_art_4000, lineArt, Stage::Polygon)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curveStage, polygon_staircase_2000, staircase, Stage::Polygon)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curveStage, adjust_text_page, page, Stage::Adjust)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curveStage, adjust_smooth_text_page, page, Stage::Smooth)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curveStage, opticurve_text_page, page, Stage::Opticurve)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(curveStage, opticurve_line_art_4000, lineArt, Stage::Opticurve)
    ->Unit(benchmark::kMillisecond);

}  // namespace
