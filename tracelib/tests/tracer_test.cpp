/*
 * Checks Trace's public behaviour: the values DefaultConfig returns, that bitmaps without black
 * pixels (including zero width or zero height) give neither paths nor an error, and that a null
 * config acts like the defaults while the input bitmap stays unchanged. Summary reduces each path
 * to area, sign and lattice length, so whole path lists compare with one equality.
 */
#include <gtest/gtest.h>

#include <vector>

#include "test_bitmaps.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

struct Summary {
  int64_t area, sign, len;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// Dereferences Priv for the length, so every path in the list must carry its private data.
std::vector<Summary> summarize(const PathList& list) {
  std::vector<Summary> out;
  for (const Path* p = list.first(); p != nullptr; p = p->Next) {
    out.push_back({p->Area, p->Sign, p->Priv->Len});
  }
  return out;
}

TEST(TracerTest, DefaultConfigValues) {
  const Config c = DefaultConfig();
  EXPECT_EQ(c.TurdSize, 2);
  EXPECT_EQ(c.TurnPolicy, TURNPOLICY_MINORITY);
  EXPECT_EQ(c.AlphaMax, 1.0);
  EXPECT_TRUE(c.OptiCurve);
  EXPECT_EQ(c.OptTolerance, 0.2);
  EXPECT_EQ(c.Progress.Callback, nullptr);
  EXPECT_EQ(c.Progress.Data, nullptr);
  EXPECT_EQ(c.Progress.Min, 0.0);
  EXPECT_EQ(c.Progress.Max, 1.0);
  EXPECT_EQ(c.Progress.Epsilon, 0.0);
}

// Cases: no rows at all, zero width with four rows, width four with no rows, and two all-white
// rows.
TEST(TracerTest, ImagesWithoutBlackPixelsGiveNoPathsAndNoError) {
  const Bitmap cases[] = {testing::bitmapFromRows({}),
                          testing::bitmapFromFunction(0, 4, [](int64_t, int64_t) { return true; }),
                          testing::bitmapFromFunction(4, 0, [](int64_t, int64_t) { return true; }),
                          testing::bitmapFromRows({"......", "......"})};
  for (const Bitmap& bm : cases) {
    TraceResult r = Trace(bm, nullptr);
    EXPECT_FALSE(r.Err.has_value()) << bm.W << "x" << bm.H;
    EXPECT_TRUE(r.Paths.empty());
  }
}

TEST(TracerTest, AbsentConfigMeansDefaultsAndInputIsOnlyRead) {
  const Bitmap bm = testing::bitmapFromRows({
      "#.....####",
      "..##..#..#",
      "..##..####",
      "#.........",
  });
  const std::vector<Word> before = bm.Map;
  const Config defaults = DefaultConfig();
  TraceResult absent = Trace(bm, nullptr);
  TraceResult given = Trace(bm, &defaults);
  ASSERT_FALSE(absent.Err.has_value());
  ASSERT_FALSE(given.Err.has_value());
  // The single pixels and the frame's two-pixel hole fall under turd size 2.
  EXPECT_EQ(summarize(absent.Paths), (std::vector<Summary>{{12, '+', 14}, {4, '+', 8}}));
  EXPECT_EQ(summarize(given.Paths), summarize(absent.Paths));
  // The words are compared with the copy taken before either trace ran.
  EXPECT_EQ(bm.Map, before);
}

}  // namespace
}  // namespace tracelib
