// Colour mode's peak memory on a large palette image, measured on the
// program run as a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "color_clusters.h"
#include "color_test_support.h"
#include "layer_tracing.h"
#include "layers.h"
#include "memory_budget.h"
#include "messages.h"
#include "run_program.h"
#include "tracelib/trace.h"

namespace curvelle {
namespace {

using testing::readFile;
using testing::ScratchDir;

#ifndef CURVELLE_BIN
#define CURVELLE_BIN ""
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr long kCeilingKiB = 1024L * 1024L;
#else
constexpr long kCeilingKiB = 256L * 1024L;
#endif

struct ChildRun {
  int status = -1;
  long peakKiB = 0;  // ru_maxrss
};

ChildRun runForPeak(const std::string& program, const std::vector<std::string>& args) {
  ChildRun result;
  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.peakKiB = usage.ru_maxrss;
  return result;
}

// An 8-bit palette BMP of 256 colours: a 16 x 16 grid of blocks, one colour
// each, inside a white border (palette entry 0 is white).
std::string paletteBmp(int side, int border) {
  std::string b;
  auto u16 = [&b](uint32_t v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>(v >> 8 & 0xff));
  };
  auto u32 = [&u16](uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  const auto n = static_cast<uint32_t>(side);
  const uint32_t offset = 14 + 40 + 256 * 4;
  b += "BM";
  u32(offset + n * n);
  u32(0);
  u32(offset);
  for (uint32_t v : {40u, n, n}) u32(v);  // rows bottom-up
  u16(1);
  u16(8);
  for (uint32_t v : {0u, n * n, 2835u, 2835u, 256u, 0u}) u32(v);
  for (uint32_t i = 0; i < 256; ++i) {  // B, G, R, unused
    const bool white = i == 0;
    b.push_back(static_cast<char>(white ? 255 : (i * 13 + 200) % 256));
    b.push_back(static_cast<char>(white ? 255 : (i * 91 + 40) % 256));
    b.push_back(static_cast<char>(white ? 255 : i * 37 % 256));
    b.push_back('\0');
  }
  const int block = (side - 2 * border) / 16;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const int bx = (x - border) / block;
      const int by = (y - border) / block;
      const bool inside = x >= border && y >= border && bx < 16 && by < 16;
      // Entry 0 is white: the block that would use it takes entry 1's colour
      // index instead, so that every entry is used.
      const int entry = inside ? std::max(by * 16 + bx, 1) : 0;
      b.push_back(static_cast<char>(entry));
    }
  }
  return b;
}

// 4096 x 4096 pixels of 256 palette colours: every colour's layer and the
// silhouette are traced. One full-size bitmap per colour took 450 MiB; the
// labels need about 75 MiB. Sanitizer builds keep freed memory in quarantine
// and get a loose ceiling.
TEST(ColourMemory, LargePaletteImageStaysWellUnderOneBitmapPerColour) {
  const std::string program = CURVELLE_BIN;
  if (program.empty()) GTEST_SKIP() << "the program is not built";
  ScratchDir dir;
  dir.write("in.bmp", paletteBmp(4096, 8));

  const ChildRun run =
      runForPeak(program, {"-C", "-o", (dir / "out.svg").string(), (dir / "in.bmp").string()});
  ASSERT_EQ(run.status, 0);
  EXPECT_LT(run.peakKiB, kCeilingKiB) << "peak " << run.peakKiB << " KiB";
  EXPECT_GT(readFile(dir / "out.svg").size(), 10000u);
}

// Layer tasks draw from the job's share of the budget before they allocate;
// each keeps a share for its paths until composition, and a task that could
// not fit even alone fails with the budget's message instead of allocating.
TEST(ColourMemory, LayerTasksDrawFromTheBudget) {
  ::setenv("LANG", "en", 1);
  const tracelib::NRGBA8 w = testing::opaque(255, 255, 255);
  const tracelib::NRGBA8 r = testing::opaque(200, 40, 40);
  const tracelib::NRGBA8 y = testing::opaque(240, 220, 60);
  std::vector<std::vector<tracelib::NRGBA8>> rows(96, std::vector<tracelib::NRGBA8>(128, w));
  for (int i = 10; i < 50; ++i) {
    for (int j = 10; j < 60; ++j) rows[i][j] = r;
    for (int j = 70; j < 120; ++j) rows[i + 40][j] = y;
  }
  const tracelib::Image image = testing::nrgbaImage(rows);
  const Printer printer(Language::English);
  auto layersOf = [&] {
    auto table = collectColors(image, printer);
    auto assigned = assignPixels(image, table.value().keys(), 0.5);
    return buildLayers(std::move(assigned).value(), table.value(), false);
  };
  const tracelib::Config config = tracelib::DefaultConfig();

  MemoryBudget roomy(64 * kMiB);
  auto held = roomy.reserve(1000);
  ASSERT_TRUE(held.ok());
  MemoryReservation job = std::move(held).value();
  LayerList list = layersOf();
  LayerBudget share(job);
  ASSERT_FALSE(traceLayers(list.layers, list.labels, list.paintedArea, config, -1, printer, share));
  EXPECT_GT(job.bytes(), 1000u);  // the paths' shares
  EXPECT_EQ(roomy.inUse(), job.bytes());
  for (const layerData& l : list.layers) EXPECT_TRUE(l.bm.Map.empty());

  MemoryBudget tight(layerTaskBytes(128, 96) - 1);
  auto small = tight.reserve(1);
  ASSERT_TRUE(small.ok());
  MemoryReservation smallJob = std::move(small).value();
  LayerList refused = layersOf();
  LayerBudget smallShare(smallJob);
  auto err = traceLayers(refused.layers, refused.labels, refused.paintedArea, config, -1, printer,
                         smallShare);
  ASSERT_TRUE(err);
  EXPECT_THAT(err->text(), ::testing::StartsWith("out of memory"));
  EXPECT_EQ(smallJob.bytes(), 1u);  // every share given back
}

}  // namespace
}  // namespace curvelle
