/*
 * Example tests for the decomposition stage on small hand-drawn bitmaps, plus its helpers detrand,
 * majority and xor_to_ref. decompose runs bm_to_pathlist with a chosen turd size and turn policy.
 * summary reduces each path, in Next order, to its area, sign and first point, so expected results
 * can be written inline as Found lists. In bitmapFromRows the first string is the top row: in the
 * single-pixel case the '#' in the middle of three rows lies between y = 1 and y = 2.
 */
#include "decompose.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_bitmaps.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

using testing::bitmapFromRows;

// The sign is kept as an integer holding the character '+' or '-'; the defaulted == lets EXPECT_EQ
// compare whole vectors.
struct Found {
  int64_t area;
  int64_t sign;
  Point first;
  friend bool operator==(const Found&, const Found&) = default;
};

// Prints a path as, for example, +4@(0,2), so a mismatched vector reads compactly.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << static_cast<char>(f.sign) << f.area << "@(" << f.first.X << "," << f.first.Y << ")";
}

PathList decompose(const Bitmap& bm, int64_t turdsize, int64_t policy = TURNPOLICY_MINORITY) {
  Config config = DefaultConfig();
  config.TurdSize = turdsize;
  config.TurnPolicy = policy;
  PathList list;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(detail::bm_to_pathlist(bm, list, config, nullptr), 0);
  return list;
}

std::vector<Found> summary(const PathList& list) {
  std::vector<Found> out;
  for (const Path* p = list.first(); p != nullptr; p = p->Next) {
    // at(0) throws on an empty point list instead of reading past it.
    out.push_back({p->Area, p->Sign, p->Priv->Pt.at(0)});
  }
  return out;
}

TEST(DecomposeTest, SinglePixelIsOneCounterClockwiseSquare) {
  Bitmap bm = bitmapFromRows({
      ".....",
      "...#.",
      ".....",
  });
  PathList list = decompose(bm, 0);
  ASSERT_NE(list.first(), nullptr);
  const Path& p = *list.first();
  EXPECT_EQ(p.Next, nullptr);
  EXPECT_EQ(p.Area, 1);
  EXPECT_EQ(p.Sign, '+');
  EXPECT_EQ(p.Priv->Len, 4);
  // Counter-clockwise from the top-left corner (3,2): down, right, up, with the closing step left
  // back to the start implied.
  EXPECT_EQ(p.Priv->Pt, (std::vector<Point>{{3, 2}, {3, 1}, {4, 1}, {4, 2}}));

  // A one-pixel path is dropped under the default turd size, so that default is at least 1.
  EXPECT_TRUE(decompose(bm, DefaultConfig().TurdSize).empty());
}

TEST(DecomposeTest, PathsWithAreaUpToTurdSizeAreDropped) {
  const Bitmap bm = bitmapFromRows({
      "##.#",
      "##..",
  });
  struct Case {
    int64_t turdsize;
    std::vector<Found> want;
  };
  // A path is kept only while its area exceeds the turd size: the lone pixel goes at 1, and the
  // 2x2 block survives 3 but goes at 4.
  const Case cases[] = {
      {0, {{4, '+', {0, 2}}, {1, '+', {3, 2}}}},
      {1, {{4, '+', {0, 2}}}},
      {3, {{4, '+', {0, 2}}}},
      {4, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summary(decompose(bm, c.turdsize)), c.want) << "turd size " << c.turdsize;
  }
}

TEST(DecomposeTest, DiagonalPairUnderEveryTurnPolicy) {
  const Bitmap bm = bitmapFromRows({
      "#.",
      ".#",
  });
  // joined is one 8-point path of area 2 that passes the shared corner (1,1) twice; split is two
  // pixels, the second starting at (1,1).
  const std::vector<Found> joined = {{2, '+', {0, 2}}};
  const std::vector<Found> split = {{1, '+', {0, 2}}, {1, '+', {1, 1}}};
  struct Case {
    int64_t policy;
    std::vector<Found> want;
  };
  // The values 7 and -1 lie outside the named policies and give the split result.
  const Case cases[] = {
      {TURNPOLICY_BLACK, joined},
      {TURNPOLICY_WHITE, split},
      {TURNPOLICY_LEFT, split},
      {TURNPOLICY_RIGHT, joined},
      {TURNPOLICY_MINORITY, joined},
      {TURNPOLICY_MAJORITY, split},
      {TURNPOLICY_RANDOM, split},
      {7, split},
      {-1, split},
  };
  for (const Case& c : cases) {
    PathList list = decompose(bm, 0, c.policy);
    EXPECT_EQ(summary(list), c.want) << "policy " << c.policy;
    if (c.want.size() == 1) {
      EXPECT_EQ(
          list.first()->Priv->Pt,
          (std::vector<Point>{{0, 2}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}}));
    }
  }
}

TEST(DecomposeTest, SquareWithHoleGivesOuterPathThenHole) {
  const Bitmap bm = bitmapFromRows({
      "###",
      "#.#",
      "###",
  });
  // The hole comes straight after its outer path, signed '-', starting at the top-left corner of
  // the centre pixel.
  EXPECT_EQ(summary(decompose(bm, 0)), (std::vector<Found>{{9, '+', {0, 3}}, {1, '-', {1, 2}}}));
  // With turd size 2 the one-pixel hole is dropped but the square stays.
  EXPECT_EQ(summary(decompose(bm, 2)), (std::vector<Found>{{9, '+', {0, 3}}}));
}

TEST(DecomposeTest, PathsAreFoundTopRowFirstThenLeftToRight) {
  const Bitmap bm = bitmapFromRows({
      "...........................................................................#.#",
      "#.................................................................#...........",
      "..........................................#...................................",
  });
  // The 79-pixel rows span two words. The two pixels in the top row come first, then the middle
  // row's, then the bottom row's, each row left to right.
  EXPECT_EQ(summary(decompose(bm, 0)), (std::vector<Found>{{1, '+', {75, 3}},
                                                           {1, '+', {77, 3}},
                                                           {1, '+', {0, 2}},
                                                           {1, '+', {66, 2}},
                                                           {1, '+', {42, 1}}}));
}

TEST(DecomposeTest, SpareBitsAndEmptyBitmapsGiveNoPaths) {
  Bitmap spare = bitmapFromRows({"...", "..#"});
  // This equals ~Word{0} >> 3, the spare-bit mask randomSample builds for width 3. Only the single
  // pixel may come out.
  for (Word& w : spare.Map) w |= 0x1fffffffffffffff;
  const auto before = spare.Map;
  EXPECT_EQ(summary(decompose(spare, 0)), (std::vector<Found>{{1, '+', {2, 1}}}));
  EXPECT_EQ(spare.Map, before);

  // Zero-width, zero-height and all-white inputs all have nothing to trace.
  const Bitmap empties[] = {
      bitmapFromRows({}), testing::bitmapFromFunction(0, 5, [](int64_t, int64_t) { return true; }),
      testing::bitmapFromFunction(5, 0, [](int64_t, int64_t) { return true; }),
      bitmapFromRows({"....", "...."})};
  for (const Bitmap& bm : empties) {
    std::vector<double> reports;
    detail::progressState prog;
    prog.Callback = [](double v, void* data) {
      static_cast<std::vector<double>*>(data)->push_back(v);
    };
    prog.Data = &reports;
    PathList list;
    // Even with no paths, progress is reported exactly once, with 1.0.
    ASSERT_EQ(detail::bm_to_pathlist(bm, list, DefaultConfig(), &prog), 0);
    EXPECT_TRUE(list.empty()) << bm.W << "x" << bm.H;
    EXPECT_EQ(reports, (std::vector<double>{1.0}));
  }
}

TEST(DecomposeTest, AllBlackBitmapAcrossWordsIsOneRectangle) {
  const Bitmap bm = testing::bitmapFromFunction(130, 3, [](int64_t, int64_t) { return true; });
  EXPECT_EQ(summary(decompose(bm, 0)), (std::vector<Found>{{390, '+', {0, 3}}}));
  // The outline of a 130x3 block has 2 * (130 + 3) = 266 unit steps.
  EXPECT_EQ(decompose(bm, 0).first()->Priv->Len, 2 * (130 + 3));
}

TEST(DecomposeTest, InvalidBitmapFailsWithoutPaths) {
  Bitmap bm = bitmapFromRows({"#.", ".#"});
  // With Map cleared, the bitmap's size promises pixels that have no storage; bm_to_pathlist
  // returns -1 and Trace reports the failure.
  bm.Map.clear();
  PathList list;
  EXPECT_EQ(detail::bm_to_pathlist(bm, list, DefaultConfig(), nullptr), -1);
  EXPECT_TRUE(list.empty());
  TraceResult r = Trace(bm, nullptr);
  ASSERT_TRUE(r.Err.has_value());
  EXPECT_EQ(r.Err->text(), "tracing failed");
  EXPECT_TRUE(r.Paths.empty());
}

TEST(DecomposeTest, DetrandValues) {
  struct Case {
    int64_t x, y;
    int want;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0},   {1, 1, 0},
                        {2, 3, 1}, {5, 7, 1}, {10, 20, 0}, {100, 200, 1}};
  for (const Case& c : cases) EXPECT_EQ(detail::detrand(c.x, c.y), c.want) << c.x << "," << c.y;

  const bool head[] = {false, true, true, false, true, false, true, true};
  int ones = 0;
  // Across all 256 table bits exactly half are set; the first eight are also fixed one by one.
  for (int b = 0; b < 256; ++b) {
    if (b < 8) {
      EXPECT_EQ(detail::detrandTableBit(b), head[b]) << b;
    }
    ones += detail::detrandTableBit(b) ? 1 : 0;
  }
  EXPECT_EQ(ones, 128);
}

TEST(DecomposeTest, MajorityWidensItsSquareWhileTied) {
  // Around (5,5), the left-half picture has equal black and white counts at every radius, and the
  // tie resolves to 0.
  const auto leftHalf = [](int64_t x, int64_t) { return x < 5; };
  struct Case {
    const char* name;
    Bitmap bm;
    int64_t x, y;
    int want;
  };
  const Case cases[] = {
      {"white", testing::bitmapFromFunction(10, 10, [](int64_t, int64_t) { return false; }), 5, 5,
       0},
      {"black", testing::bitmapFromFunction(10, 10, [](int64_t, int64_t) { return true; }), 5, 5,
       1},
      {"tied at every radius", testing::bitmapFromFunction(10, 10, leftHalf), 5, 5, 0},
      {"decided at radius 3",
       testing::bitmapFromFunction(
           10, 10, [&](int64_t x, int64_t y) { return leftHalf(x, y) || (x == 7 && y == 5); }),
       5, 5, 1},
      {"outside counts white",
       testing::bitmapFromFunction(4, 4, [](int64_t, int64_t) { return true; }), 0, 0, 0},
  };
  // In the last case every pixel is black, yet the corner (0,0) gives 0: pixels beyond the edges
  // count as white and outweigh the ones inside.
  for (const Case& c : cases) EXPECT_EQ(detail::majority(c.bm, c.x, c.y), c.want) << c.name;
}

TEST(DecomposeTest, XorToRefInvertsExactlyTheColumnsBetweenXAndXa) {
  struct Case {
    int64_t x, xa;
  };
  // Covers x below and above xa, both ends on word boundaries 64 and 128, and x equal to xa, which
  // must flip nothing.
  const Case cases[] = {{5, 0}, {70, 0}, {130, 64}, {10, 128}, {64, 128}, {128, 128}, {200, 64}};
  for (const Case& c : cases) {
    Bitmap bm =
        testing::bitmapFromFunction(200, 3, [](int64_t x, int64_t y) { return (x + y) % 3 == 0; });
    const Bitmap before = bm;
    // Row 1 is flipped over the half-open range [min, max). For {130, 64} that is columns 64 to
    // 129: all of word 1 and two bits of word 2.
    detail::xor_to_ref(bm, c.x, 1, c.xa);
    const int64_t lo = std::min(c.x, c.xa);
    const int64_t hi = std::max(c.x, c.xa);
    for (int64_t y = 0; y < 3; ++y) {
      for (int64_t x = 0; x < 200; ++x) {
        const bool flipped = y == 1 && x >= lo && x < hi;
        ASSERT_EQ(bm.Get(x, y), before.Get(x, y) != flipped)
            << c.x << " to " << c.xa << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace tracelib
