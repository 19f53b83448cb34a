// Word-wise dilation and erosion, set-pixel counts and the cleaning passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../../tracelib/tests/test_bitmaps.h"
#include "color_test_support.h"
#include "layer_tracing.h"
#include "morphology.h"

namespace curvelle {
namespace {

using testing::rowsOf;
using tracelib::Bitmap;
using tracelib::testing::bitmapFromFunction;

// Pixel-by-pixel reference: outside reads as `outside`.
Bitmap referenceMorph(const Bitmap& src, bool erode) {
  Bitmap out = bitmapFromFunction(src.W, src.H, [](int64_t, int64_t) { return false; });
  auto at = [&](int64_t x, int64_t y) {
    // Pixels outside the image read as set for erosion and unset for dilation. Erosion therefore
    // never clears a pixel just for touching the border, and dilation never grows inward from
    // beyond it.
    if (x < 0 || y < 0 || x >= src.W || y >= src.H) return erode;
    return src.Get(x, y);
  };
  for (int64_t y = 0; y < src.H; ++y) {
    for (int64_t x = 0; x < src.W; ++x) {
      // The neighbourhood is the pixel itself and its four edge neighbours; diagonal neighbours
      // are never read.
      const bool n[5] = {at(x, y), at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)};
      // Erosion ANDs the five values starting from true, and dilation ORs them starting from
      // false. For example, a lone set pixel is cleared by erosion, while dilation sets it and its
      // four neighbours.
      bool v = erode;
      for (bool b : n) v = erode ? (v && b) : (v || b);
      out.Put(x, y, v);
    }
  }
  return out;
}

Bitmap blank(int64_t w, int64_t h) {
  return bitmapFromFunction(w, h, [](int64_t, int64_t) { return false; });
}

// Widths around word boundaries (first, inner and last words of a row);
// patterns empty, dense, sparse and full, where a pass may change nothing.
TEST(Morphology, MatchesPixelReferenceAcrossWordBoundariesAndBorders) {
  // Widths such as 63, 64, 65, 127 and 130 put pixels on both sides of 64-bit word boundaries, so
  // bits must carry between words; widths 1 and 2 keep a row inside one word.
  const int64_t widths[] = {1, 2, 63, 64, 65, 127, 128, 130, 192, 250};
  const int64_t heights[] = {1, 2, 5};
  for (int64_t w : widths) {
    for (int64_t h : heights) {
      // Density d sets roughly d tenths of the pixels. Density 0 always gives an empty bitmap and
      // 10 a full one, and neither pass changes either of those.
      for (int density : {0, 2, 5, 9, 10}) {
        uint64_t state = static_cast<uint64_t>(w * 131 + h * 7 + density);
        const Bitmap src = bitmapFromFunction(w, h, [&](int64_t, int64_t) {
          // A 64-bit linear congruential step; the bits above 33 are used because the low bits of
          // such a generator repeat with short periods.
          state = state * 6364136223846793005ULL + 1442695040888963407ULL;
          return (state >> 33) % 10 < static_cast<uint64_t>(density);
        });
        Bitmap dilated = blank(w, h);
        Bitmap eroded = blank(w, h);
        const bool dilationChanged = dilateBitmap(src, dilated);
        const bool erosionChanged = erodeBitmap(src, eroded);
        EXPECT_EQ(dilated.Map, referenceMorph(src, false).Map)
            << "dilate " << w << "x" << h << " density " << density;
        EXPECT_EQ(eroded.Map, referenceMorph(src, true).Map)
            << "erode " << w << "x" << h << " density " << density;
        // Each pass's returned flag must equal exactly whether its output bits differ from the
        // source bitmap.
        EXPECT_EQ(dilationChanged, dilated.Map != src.Map) << w << "x" << h << " " << density;
        EXPECT_EQ(erosionChanged, eroded.Map != src.Map) << w << "x" << h << " " << density;
      }
    }
  }
}

TEST(Morphology, NamedCases) {
  struct Case {
    const char* name;
    bool erode;
    std::vector<std::string_view> in, want;
  };
  const Case cases[] = {
      {"dilation uses edge neighbours only", false,
       {".....", ".....", "..#..", ".....", "....."},
       {".....", "..#..", ".###.", "..#..", "....."}},
      {"dilation stops at the border", false, {"#..", "...", "..#"}, {"##.", "#.#", ".##"}},
      {"erosion keeps a full layer whole", true, {"####", "####", "####"},
       {"####", "####", "####"}},
      {"erosion removes a one-pixel line", true, {"....", "####", "...."},
       {"....", "....", "...."}},
      {"erosion removes a one-pixel column", true, {".#.", ".#.", ".#."}, {"...", "...", "..."}},
      {"border counts as set for erosion", true, {"###", "###", "..."}, {"###", "...", "..."}},
      {"diagonal neighbours do not count", true, {"#.#", ".#.", "#.#"}, {"...", "...", "..."}},
  };
  for (const Case& c : cases) {
    const auto h = static_cast<int64_t>(c.in.size());
    // The strings list rows from the top, while bitmap y counts up from the bottom, so row y is
    // read from c.in[h - 1 - y].
    const Bitmap src = bitmapFromFunction(static_cast<int64_t>(c.in[0].size()), h,
                                          [&](int64_t x, int64_t y) { return c.in[h - 1 - y][x] == '#'; });
    Bitmap dst = blank(src.W, src.H);
    dst.Map.assign(dst.Map.size(), ~tracelib::Word{0});  // overwritten completely
    if (c.erode) {
      erodeBitmap(src, dst);
    } else {
      dilateBitmap(src, dst);
    }
    EXPECT_EQ(rowsOf(dst), std::vector<std::string>(c.want.begin(), c.want.end())) << c.name;
  }
}

TEST(Morphology, SpareBitsAreNeitherReadNorWritten) {
  // 65 wide: the second word of each row holds one pixel.
  Bitmap full = bitmapFromFunction(65, 3, [](int64_t, int64_t) { return true; });
  Bitmap withSpare = full;
  // A 65-wide row spans two words, so index y * 2 + 1 is row y's second word; filling it with ones
  // sets its 63 bits beyond the image.
  for (int64_t y = 0; y < 3; ++y) withSpare.Map[static_cast<size_t>(y * 2 + 1)] = ~tracelib::Word{0};
  Bitmap out = blank(65, 3);
  erodeBitmap(withSpare, out);
  // Matching the plain full bitmap shows the spare bits neither spread into real pixels nor appear
  // in the output.
  EXPECT_EQ(out.Map, full.Map);
  dilateBitmap(withSpare, out);
  EXPECT_EQ(out.Map, full.Map);

  // The last pixel's right neighbour is outside: unset for dilation.
  Bitmap edge = blank(65, 1);
  edge.Put(64, 0, true);
  // out is reset to a blank 65 x 1 bitmap as part of the argument, before dilation writes into it.
  dilateBitmap(edge, out = blank(65, 1));
  EXPECT_EQ(rowsOf(out)[0], std::string(63, '.') + "##");
  // Pixel 64, the second word's only pixel, is its most significant bit, and the 63 spare bits
  // below it stay clear.
  EXPECT_EQ(out.Map[1], tracelib::Word{1} << 63);
}

TEST(Morphology, CountsAndUnion) {
  Bitmap a = bitmapFromFunction(130, 4, [](int64_t x, int64_t y) { return (x + y) % 3 == 0; });
  const Bitmap b = bitmapFromFunction(130, 4, [](int64_t x, int64_t) { return x >= 100; });
  int64_t expected = 0;
  for (int64_t y = 0; y < 4; ++y) {
    // The expected count is the union counted pixel by pixel from the two predicates.
    for (int64_t x = 0; x < 130; ++x) expected += ((x + y) % 3 == 0 || x >= 100) ? 1 : 0;
  }
  unionInto(a, b);
  EXPECT_EQ(countSetPixels(a), expected);
  // A zero-width bitmap has no pixels whatever its height.
  EXPECT_EQ(countSetPixels(blank(0, 5)), 0);
}

TEST(CleaningPasses, ByAreaRatioAndBackgroundDilation) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t area, total;
    bool white;
    int64_t bg;
    int64_t dilations, erosions;
  };
  // Non-white layers get one, two or three passes of each kind as their share of the total is at
  // most a fifth, at most half, or above half; for example, 21 of 100 gives 2. A full white layer
  // keeps 3 erosions and gets 3 + bg dilations, floored at 0 and saturating at the int64 maximum.
  const Case cases[] = {
      {50, 100, false, -1, 2, 2},  // exactly half: not above half
      {51, 100, false, -1, 3, 3},
      {20, 100, false, -1, 1, 1},  // exactly a fifth
      {21, 100, false, -1, 2, 2},
      {1, 100, false, 7, 1, 1},    // bg-dilation is for white layers only
      {100, 100, true, 0, 3, 3},
      {100, 100, true, -1, 2, 3},
      {100, 100, true, 2, 5, 3},
      {100, 100, true, -5, 0, 3},
      {100, 100, true, kMax, kMax, 3},  // saturates
  };
  for (const Case& c : cases) {
    const CleaningPasses p = cleaningPasses(c.area, c.total, c.white, c.bg);
    EXPECT_EQ(p.dilations, c.dilations) << c.area << "/" << c.total << " bg " << c.bg;
    EXPECT_EQ(p.erosions, c.erosions) << c.area << "/" << c.total << " bg " << c.bg;
  }
}

TEST(CleanLayer, SilhouetteShrinksOrGrowsByBackgroundDilation) {
  // A 4x4 square well inside a 20x20 image, cleaned as the white layer.
  auto squareGrownBy = [](int64_t g) {
    return bitmapFromFunction(20, 20, [g](int64_t x, int64_t y) {
      // dx and dy are the distances outside the square 8..11 on each axis. Four-neighbour dilation
      // by g reaches Manhattan distance g, so the corners round into a diamond, while shrinking
      // leaves a smaller square.
      const int64_t dx = x < 8 ? 8 - x : x > 11 ? x - 11 : 0;
      const int64_t dy = y < 8 ? 8 - y : y > 11 ? y - 11 : 0;
      return g >= 0 ? dx + dy <= g : (x >= 8 - g && x <= 11 + g && y >= 8 - g && y <= 11 + g);
    });
  };
  struct Case {
    int64_t bg;
    int64_t grown;  // by how many pixels the square grows (negative: shrinks)
  };
  // Net growth equals bg because the dilations run before the erosions: eroding the 4x4 square
  // three times first would leave nothing to grow. With bg -5 there are 0 dilations, and 3
  // erosions remove the square entirely.
  for (const Case& c : {Case{-1, -1}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{-5, -3}}) {
    layerData layer;
    layer.bm = squareGrownBy(0);
    layer.color = kWhite;
    ASSERT_FALSE(cleanLayer(layer, cleaningPasses(16, 16, true, c.bg)));
    EXPECT_EQ(rowsOf(layer.bm), rowsOf(squareGrownBy(c.grown))) << "bg-dilation " << c.bg;
  }

  // Huge dilation counts end at the full image.
  layerData huge;
  huge.bm = squareGrownBy(0);
  // Saturated dilation must stop once the 20 x 20 image is full, and three erosions keep it full
  // because the border counts as set.
  ASSERT_FALSE(cleanLayer(huge, {std::numeric_limits<int64_t>::max(), 3}));
  EXPECT_EQ(countSetPixels(huge.bm), 400);
}

}  // namespace
}  // namespace curvelle

namespace curvelle {
namespace {

// Passes that can no longer change anything are skipped: a tall layer with a
// million requested dilations finishes after the passes that still grow it.
TEST(CleanLayer, StopsDilatingOnceAPassChangesNothing) {
  layerData empty;
  // An empty 1 x 2^20 layer: the first dilation changes nothing, so the remaining million passes
  // are skipped rather than each scanning a million rows.
  empty.bm = tracelib::NewBitmap(1, 1 << 20).value();
  ASSERT_FALSE(cleanLayer(empty, {1000000, 0}));
  EXPECT_EQ(countSetPixels(empty.bm), 0);

  layerData column;
  column.bm = tracelib::NewBitmap(2, 1 << 12).value();
  column.bm.Put(0, 100, true);
  ASSERT_FALSE(cleanLayer(column, {1000000, 1000000}));
  EXPECT_EQ(countSetPixels(column.bm), 2 << 12);  // the whole layer, as W + H passes give

  // A full bitmap is a fixed point of both operations, so both report no change; clearing a single
  // pixel makes each of them report one.
  tracelib::Bitmap full = column.bm;
  tracelib::Bitmap out = tracelib::NewBitmap(2, 1 << 12).value();
  EXPECT_FALSE(dilateBitmap(full, out));
  EXPECT_FALSE(erodeBitmap(full, out));
  full.Put(1, 7, false);
  EXPECT_TRUE(dilateBitmap(full, out));
  EXPECT_TRUE(erodeBitmap(full, out));
}

}  // namespace
}  // namespace curvelle
