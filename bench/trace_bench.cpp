// Trace on generated inputs; reports the time per boundary point.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "inputs.h"
#include "test_executor.h"
#include "tracelib/bitmap.h"
#include "tracelib/trace.h"

namespace {

using benchinputs::Bitmap;
using tracelib::testing::threadExecutor;

// These no-argument wrappers fix the sizes so the generators fit the Bitmap (*)() pointer that
// BENCHMARK_CAPTURE passes on.
Bitmap lineArt4000() { return benchinputs::lineArt(4000); }
Bitmap staircase4000() { return benchinputs::staircase(4000); }

// range(0): worker threads for the curve stages (0 = sequential). Times are
// wall-clock, so the threaded runs compare with the sequential ones.
void traceBench(benchmark::State& state, Bitmap (*make)()) {
  const Bitmap bm = make();
  tracelib::Config config = tracelib::DefaultConfig();
  // A positive argument installs a threadExecutor with that many workers in config.Parallel; 0
  // leaves the default config untouched.
  if (state.range(0) > 0) config.Parallel = threadExecutor(static_cast<int>(state.range(0)));
  double points = 0;
  for (auto _ : state) {
    tracelib::TraceResult r = tracelib::Trace(bm, &config);
    if (r.Err) {
      state.SkipWithError(r.Err->text().c_str());
      break;
    }
    // The count is reset on every iteration, so it reports the boundary-point total of the last
    // trace, summed from each path's Len.
    points = 0;
    for (const tracelib::Path* p = r.Paths.first(); p != nullptr; p = p->Next) {
      points += static_cast<double>(p->Priv->Len);
    }
    benchmark::DoNotOptimize(r);
  }
  state.counters["points"] = points;
  // As an iteration-invariant rate, points times iterations are divided by the time; kInvert flips
  // that into seconds per boundary point.
  state.counters["time_per_point"] = benchmark::Counter(
      points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(traceBench, text_page_300dpi, benchinputs::textPage)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(traceBench, noise_2000, benchinputs::noise)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(traceBench, smooth_shape_4000, benchinputs::smoothShape)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(traceBench, line_art_4000, lineArt4000)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The staircase is measured sequentially only.
BENCHMARK_CAPTURE(traceBench, staircase_4000, staircase4000)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
