// Render of a traced page into memory; reports document bytes per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tracelib/bitmap.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace {

// A 2000 x 2000 page of rings with dots inside, 40 pixels apart.
tracelib::Bitmap ringsPage() {
  tracelib::Bitmap bm;
  bm.W = 2000;
  bm.H = 2000;
  // The bitmap uses the same packing as benchinputs: words per row rounded up, with the leftmost
  // pixel in the top bit.
  bm.Dy = (bm.W + 63) / 64;
  bm.Map.assign(static_cast<size_t>(bm.Dy * bm.H), 0);
  for (int64_t y = 0; y < bm.H; ++y) {
    for (int64_t x = 0; x < bm.W; ++x) {
      // The pattern repeats every 40 pixels. Each pixel's distance from its cell centre at 19.5
      // selects a ring band between 10 and 16 or a dot under 4.
      const double r = std::hypot(x % 40 - 19.5, y % 40 - 19.5);
      if ((r > 10 && r < 16) || r < 4) {
        bm.Map[y * bm.Dy + x / 64] |= tracelib::Word{1} << (63 - x % 64);
      }
    }
  }
  return bm;
}

void BM_RenderSvg(benchmark::State& state) {
  const tracelib::Bitmap bm = ringsPage();
  // The page is traced once before the loop, so only the SVG render is timed.
  const tracelib::TraceResult traced = tracelib::Trace(bm, nullptr);
  if (traced.Err) {
    state.SkipWithError("trace failed");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string doc;
    tracelib::StringOutput out(doc);
    tracelib::RenderConf conf = tracelib::NewRenderConf();
    // Argument 0 renders with Opaque off and argument 1 with it on.
    conf.Opaque = state.range(0) != 0;
    benchmark::DoNotOptimize(tracelib::Render("svg", &conf, out, traced.Paths.first(),
                                              static_cast<int>(bm.W), static_cast<int>(bm.H)));
    // Document sizes are added up across iterations so the bytes-per-second rate covers every
    // render.
    bytes += static_cast<int64_t>(doc.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RenderSvg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
