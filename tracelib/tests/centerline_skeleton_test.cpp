#include "centerline_skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "test_executor.h"

namespace tracelib::detail {
namespace {

// Thick strokes at many angles, crossing one another and every band of rows,
// with ragged edges and noise: the pixels that open on a side form long
// chains across the bands' seams.
Bitmap crossedStrokes() {
  constexpr int64_t kSide = 700;
  Bitmap bm = NewBitmap(kSide, kSide).value();
  std::mt19937 random(11);
  for (int k = 0; k < 40; ++k) {
    const double angle = 0.37 * k, width = 2 + k % 9;
    const double cx = 350 + 120 * std::cos(1.3 * k), cy = 350 + 120 * std::sin(0.7 * k);
    const double dx = std::cos(angle), dy = std::sin(angle);
    for (double t = -400; t <= 400; t += 0.5) {
      for (double s = -width / 2; s <= width / 2; s += 0.5) {
        const auto x = static_cast<int64_t>(std::lround(cx + t * dx - s * dy));
        const auto y = static_cast<int64_t>(std::lround(cy + t * dy + s * dx));
        if (x >= 0 && y >= 0 && x < kSide && y < kSide) bm.Put(x, y, true);
      }
    }
  }
  for (int k = 0; k < 4000; ++k) {
    bm.Put(static_cast<int64_t>(random() % kSide), static_cast<int64_t>(random() % kSide), true);
  }
  // Dense noise down the left side: open pixels whose turns hang together.
  for (int64_t y = 0; y < kSide; ++y) {
    for (int64_t x = 0; x < 120; ++x) bm.Put(x, y, random() % 100 < 55);
  }
  return bm;
}

// Threads change no pixel of the skeleton.
TEST(CenterlineSkeleton, ThinningOnThreadsGivesTheSequentialSkeleton) {
  const Bitmap bm = crossedStrokes();
  PixelGrid alone = gridFromBitmap(bm);
  const DistanceField distance = distanceField(alone);
  PixelGrid shared = alone;
  thin(alone, distance);
  thin(shared, distance, testing::threadExecutor(3));
  int64_t kept = 0, differ = 0;
  for (size_t i = 0; i < alone.Black.size(); ++i) {
    kept += alone.Black[i];
    differ += alone.Black[i] != shared.Black[i] ? 1 : 0;
  }
  EXPECT_GT(kept, 1000);
  EXPECT_EQ(differ, 0);
}

// The grid and the distance field have their pages mapped in blocks on the
// threads: what they hold is the same as when built alone.
TEST(CenterlineSkeleton, GridAndDistancesOnThreadsAreTheSequentialOnes) {
  const Bitmap bm = crossedStrokes();
  const ParallelFor threads = testing::threadExecutor(3);
  const PixelGrid alone = gridFromBitmap(bm);
  const PixelGrid shared = gridFromBitmap(bm, threads);
  ASSERT_EQ(alone.Black, shared.Black);
  const DistanceField distanceAlone = distanceField(alone);
  const DistanceField distanceShared = distanceField(shared, threads);
  int64_t differ = 0;
  for (size_t i = 0; i < alone.Black.size(); ++i) {
    differ += distanceAlone.squared(i) != distanceShared.squared(i) ? 1 : 0;
  }
  EXPECT_GT(distanceAlone.deepest(0, alone.Black.size()), 2.0f);
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace tracelib::detail
