// Trace on generated inputs; reports the time per boundary point.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "tracelib/bitmap.h"
#include "tracelib/trace.h"

namespace {

using tracelib::Bitmap;

Bitmap blank(int64_t w, int64_t h) {
  Bitmap bm;
  bm.W = w;
  bm.H = h;
  bm.Dy = (w + 63) / 64;
  bm.Map.assign(static_cast<size_t>(bm.Dy * h), 0);
  return bm;
}

void set(Bitmap& bm, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= bm.W || y >= bm.H) return;
  bm.Map[y * bm.Dy + x / 64] |= tracelib::Word{1} << (63 - x % 64);
}

// An A4 page at 300 dpi filled with glyph-like shapes of a 10-point font:
// rings, bars, arcs and dots on a 25 x 42 pixel grid of character cells.
Bitmap textPage() {
  Bitmap bm = blank(2480, 3508);
  std::mt19937 rng(11);
  const int cellW = 25;
  const int cellH = 42;
  for (int row = 0; (row + 3) * cellH < bm.H; ++row) {
    for (int col = 0; (col + 3) * cellW < bm.W; ++col) {
      const int kind = static_cast<int>(rng() % 7);
      if (kind == 6 || (col % 9 == 8)) continue;  // spaces
      const double cx = (col + 1.5) * cellW;
      const double cy = bm.H - (row + 1.5) * cellH;
      for (int dy = -cellH / 2; dy < cellH / 2; ++dy) {
        for (int dx = -cellW / 2; dx < cellW / 2; ++dx) {
          const double x = dx + 0.5;
          const double y = dy + 0.5;
          const double r = std::hypot(x / 9.0, (y + 5) / 11.0);
          bool black = false;
          switch (kind) {
            case 0:
              black = r > 0.72 && r < 1.0;
              break;  // o
            case 1:
              black = std::fabs(x + 5) < 2.2 && y > -16 && y < 17;
              break;  // l
            case 2:
              black =
                  (r > 0.72 && r < 1.0 && x < 3) || (std::fabs(x - 6) < 2.2 && y > -16 && y < 6);
              break;  // a
            case 3:
              black =
                  (r > 0.72 && r < 1.0 && y < -5) || (std::fabs(x + 7) < 2.2 && y > -16 && y < 6);
              break;  // u
            case 4:
              black = (std::fabs(x) < 2.2 && y > -16 && y < 2) || std::hypot(x, y - 9) < 3.0;
              break;  // i
            default:
              black = (std::fabs(y + 5) < 1.8 && std::fabs(x) < 8) ||
                      (r > 0.72 && r < 1.0 && (x < 4 || y < -5));
              break;  // e
          }
          if (black) set(bm, static_cast<int64_t>(cx + dx), static_cast<int64_t>(cy + dy));
        }
      }
    }
  }
  return bm;
}

Bitmap noise() {
  Bitmap bm = blank(2000, 2000);
  std::mt19937_64 rng(5);
  for (tracelib::Word& w : bm.Map) w = rng();
  return bm;
}

// A large blob with a wavy outline.
Bitmap smoothShape() {
  Bitmap bm = blank(4000, 4000);
  for (int64_t y = 0; y < bm.H; ++y) {
    for (int64_t x = 0; x < bm.W; ++x) {
      const double dx = static_cast<double>(x) - 2000;
      const double dy = static_cast<double>(y) - 2000;
      const double a = std::atan2(dy, dx);
      if (std::hypot(dx, dy) < 1500 + 250 * std::sin(5 * a) + 80 * std::cos(13 * a)) set(bm, x, y);
    }
  }
  return bm;
}

tracelib::ParallelFor threadExecutor(int threads) {
  return [threads](int64_t n, const std::function<void(int64_t)>& body) {
    std::atomic<int64_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&] {
        for (int64_t i = next++; i < n; i = next++) body(i);
      });
    }
    for (std::thread& t : pool) t.join();
  };
}

// range(0): worker threads for the curve stages (0 = sequential). Times are
// wall-clock, so the threaded runs compare with the sequential ones.
void traceBench(benchmark::State& state, Bitmap (*make)()) {
  const Bitmap bm = make();
  tracelib::Config config = tracelib::DefaultConfig();
  if (state.range(0) > 0) config.Parallel = threadExecutor(static_cast<int>(state.range(0)));
  double points = 0;
  for (auto _ : state) {
    tracelib::TraceResult r = tracelib::Trace(bm, &config);
    if (r.Err) {
      state.SkipWithError(r.Err->text().c_str());
      break;
    }
    points = 0;
    for (const tracelib::Path* p = r.Paths.first(); p != nullptr; p = p->Next) {
      points += static_cast<double>(p->Priv->Len);
    }
    benchmark::DoNotOptimize(r);
  }
  state.counters["points"] = points;
  state.counters["time_per_point"] = benchmark::Counter(
      points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(traceBench, text_page_300dpi, textPage)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(traceBench, noise_2000, noise)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(traceBench, smooth_shape_4000, smoothShape)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
