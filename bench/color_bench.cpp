// Colour mode on a large flat-colour image: the whole job and its stages.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "color_clusters.h"
#include "color_layers.h"
#include "layer_tracing.h"
#include "layers.h"
#include "messages.h"
#include "morphology.h"
#include "tracelib/image.h"
#include "tracelib/trace.h"

namespace {

using curvelle::RGB;

// The test image is kSide x kSide, so each iteration handles 9,000,000 pixels, and the item
// counters below multiply iterations by kSide * kSide.
constexpr int64_t kSide = 3000;

// n colours at least 15 apart pairwise, none white.
std::vector<RGB> distinctColors(int64_t n) {
  std::vector<RGB> out;
  // The three steps give 10 red, 13 green and 6 blue values, 780 combinations in red-green-blue
  // order. Only the first n are kept, so any n above 780 still yields 780 colours. The largest
  // values are 252, 240 and 225, so white never appears.
  for (int r = 0; r <= 252; r += 28) {
    for (int g = 0; g <= 240; g += 20) {
      for (int b = 0; b <= 225; b += 45) {
        if (static_cast<int64_t>(out.size()) < n) {
          out.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
        }
      }
    }
  }
  return out;
}

// Flat regions with slanted edges; index n (a quarter of the picture) is the
// white background.
int64_t regionOf(int64_t x, int64_t y, int64_t n) {
  // The integer divisions mix x into y and y into x, so cell borders are slanted. For example, x =
  // 157, y = 0 gives 1 * 31 + (0 + 31) / 191 = 31.
  const int64_t cell = (x + y / 3) / 157 * 31 + (y + x / 5) / 191;
  // Cells divisible by 4 map to n, one past the last colour index, which flatImage turns into
  // white. For cell 31 with n = 16, the region is 31 % 16 = 15.
  return (cell % 4 == 0) ? n : cell % n;
}

tracelib::Image flatImage(int64_t colors, bool palette) {
  const std::vector<RGB> list = distinctColors(colors);
  const tracelib::Rect bounds{0, 0, kSide, kSide};
  // Paletted pixels store a region index, and the palette lists the colours followed by white, so
  // the background index `colors` selects the final white entry.
  tracelib::Image img = tracelib::Image::make(
      palette ? tracelib::PixelFormat::Paletted : tracelib::PixelFormat::NRGBA, bounds);
  if (palette) {
    for (const RGB& c : list) img.Palette.push_back({c.R, c.G, c.B, 255});
    img.Palette.push_back({255, 255, 255, 255});
  }
  for (int64_t y = 0; y < kSide; ++y) {
    for (int64_t x = 0; x < kSide; ++x) {
      const int64_t i = regionOf(x, y, colors);
      uint8_t* p = &img.Pix[img.offset(x, y)];
      if (palette) {
        p[0] = static_cast<uint8_t>(i);
        continue;
      }
      // Non-palette pixels store the region colour in bytes 0 to 2 and an opaque 255 in byte 3.
      const RGB c = i == colors ? RGB{255, 255, 255} : list[static_cast<size_t>(i)];
      p[0] = c.R;
      p[1] = c.G;
      p[2] = c.B;
      p[3] = 255;
    }
  }
  return img;
}

const curvelle::Printer& printer() {
  // As a function-local static, the printer is built on the first call and then shared by every
  // benchmark in this file.
  static const curvelle::Printer p(curvelle::Language::English);
  return p;
}

void BM_CollectColors(benchmark::State& state) {
  const tracelib::Image img = flatImage(state.range(0), false);
  for (auto _ : state) benchmark::DoNotOptimize(curvelle::collectColors(img, printer()));
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_CollectColors)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_AssignPixels(benchmark::State& state) {
  const tracelib::Image img = flatImage(state.range(0), false);
  // The colours are clustered once before the loop, so only assignPixels is timed, matching pixels
  // against the cluster keys; value() relies on clustering having succeeded.
  auto table = curvelle::collectColors(img, printer());
  for (auto _ : state) {
    benchmark::DoNotOptimize(curvelle::assignPixels(img, table.value().keys(), 0.5));
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_AssignPixels)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_CleanWhiteLayer(benchmark::State& state) {
  const tracelib::Image img = flatImage(16, false);
  auto table = curvelle::collectColors(img, printer());
  auto assigned = curvelle::assignPixels(img, table.value().keys(), 0.5);
  curvelle::LayerList list =
      curvelle::buildLayers(std::move(assigned).value(), table.value(), false);
  // The first layer's bitmap is kept aside and copied into a fresh layerData on every iteration,
  // so each timed cleanLayer call starts from the same input.
  const tracelib::Bitmap silhouette = list.layers.front().bm;
  for (auto _ : state) {
    curvelle::layerData layer;
    layer.bm = silhouette;
    benchmark::DoNotOptimize(curvelle::cleanLayer(layer, {2, 3}));
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide * 5);
}
BENCHMARK(BM_CleanWhiteLayer)->Unit(benchmark::kMillisecond);

// The whole colour job: layers, tracing, composition and the write.
void BM_ProcessColor(benchmark::State& state) {
  const tracelib::Image img = flatImage(state.range(0), state.range(1) != 0);
  // Putting the process id in the file name keeps benchmark processes running at the same time
  // from writing to one file.
  const std::string out =
      (std::filesystem::temp_directory_path() / ("color_bench_" + std::to_string(::getpid()) + ".svg"))
          .string();
  const tracelib::Config config = tracelib::DefaultConfig();
  curvelle::Options options;
  options.color = true;
  for (auto _ : state) {
    auto err = curvelle::processColor(img, out, config, "bench.png", options);
    // A failed job marks the run as skipped and reports the library's error text.
    if (err) state.SkipWithError(err->text().c_str());
  }
  // The output file is deleted only after all iterations have finished.
  std::filesystem::remove(out);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
// Three cases are measured: 16 and 256 colours as RGBA, and 256 colours paletted. Each runs for
// exactly one iteration of the full job, including the file write.
BENCHMARK(BM_ProcessColor)
    ->ArgNames({"colors", "palette"})
    ->Args({16, 0})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
