/*
 * Checks the packed layout: 64 pixels to a Word with x = 0 in the top bit, and each row taking Dy
 * words. Reads outside the picture give white and writes there change nothing. NewBitmap and
 * getsize refuse negative or overflowing sizes. bm_dup copies row by row into new storage of
 * minimal width, and the clear helpers zero everything or only the bits past the width.
 */
#include "tracelib/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "bitmap_bits.h"

namespace tracelib {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

Bitmap makeBitmap(int64_t w, int64_t h) {
  Result<Bitmap> bm = NewBitmap(w, h);
  EXPECT_TRUE(bm.ok());
  return bm.value();
}

TEST(BitmapTest, PutSetsExactlyTheBindingBit) {
  struct Case {
    int64_t w, h, x, y;
    size_t word;
    Word mask;
  };
  // A 130-wide picture takes 3 words per row, so pixel (64, 1) is the top bit of word 3 + 1 = 4
  // and pixel (129, 0) is the second bit of word 2.
  const Case cases[] = {
      {10, 3, 0, 0, 0, 0x8000000000000000},    {10, 3, 9, 2, 2, 0x0040000000000000},
      {64, 1, 63, 0, 0, 0x0000000000000001},   {130, 2, 64, 1, 4, 0x8000000000000000},
      {130, 2, 129, 0, 2, 0x4000000000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " pixel " << c.x << "," << c.y);
    Bitmap bm = makeBitmap(c.w, c.h);
    bm.Put(c.x, c.y, true);
    for (size_t i = 0; i < bm.Map.size(); ++i) {
      EXPECT_EQ(bm.Map[i], i == c.word ? c.mask : 0) << "word " << i;
    }
    for (int64_t y = 0; y < c.h; ++y) {
      for (int64_t x = 0; x < c.w; ++x) EXPECT_EQ(bm.Get(x, y), x == c.x && y == c.y);
    }
    bm.Put(c.x, c.y, false);
    EXPECT_EQ(bm.Map[c.word], 0u);
  }
}

TEST(BitmapTest, OutsidePixelsReadWhiteAndIgnoreWritesEvenWithSpareBitsSet) {
  Bitmap bm = makeBitmap(65, 2);
  // A 65-wide row takes two words and leaves 63 spare bits. Setting every bit shows that Get still
  // reads x = 65..127 as white and that Put there leaves all words as they were, while pixels 64
  // and 0 are real.
  for (Word& w : bm.Map) w = ~Word{0};
  const auto before = bm.Map;
  struct Case {
    int64_t x, y;
    bool black;
  };
  const Case cases[] = {{-1, 0, false}, {65, 0, false}, {66, 1, false}, {127, 1, false},
                        {0, 2, false},  {0, -1, false}, {64, 1, true},  {0, 0, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(bm.Get(c.x, c.y), c.black) << c.x << "," << c.y;
    if (!c.black) bm.Put(c.x, c.y, false);
  }
  EXPECT_EQ(bm.Map, before);

  Bitmap white = makeBitmap(3, 1);
  // Writes past the width that would land in the row's only word, such as x = 3 or 63, are dropped
  // too.
  for (int64_t x : {3, 4, 63, -1}) white.Put(x, 0, true);
  EXPECT_EQ(white.Map[0], 0u);
}

TEST(BitmapTest, NewBitmapSizesAndStorage) {
  struct Case {
    int64_t w, h, dy;
    size_t words;
  };
  // Dy is the width rounded up to whole words, so 200 wide gives 4 words and 12 for 3 rows. A
  // picture with no pixels still gets one word.
  const Case cases[] = {{0, 5, 0, 1},  {0, 0, 0, 1},  {1, 0, 1, 1},   {1, 1, 1, 1},
                        {64, 1, 1, 1}, {65, 1, 2, 2}, {128, 2, 2, 4}, {200, 3, 4, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    Bitmap bm = makeBitmap(c.w, c.h);
    EXPECT_EQ(bm.W, c.w);
    EXPECT_EQ(bm.H, c.h);
    EXPECT_EQ(bm.Dy, c.dy);
    ASSERT_EQ(bm.Map.size(), c.words);
    for (Word w : bm.Map) EXPECT_EQ(w, 0u);
    for (int64_t y = -1; y <= c.h; ++y) {
      for (int64_t x = -1; x <= c.w; ++x) EXPECT_FALSE(bm.Get(x, y));
    }
  }
}

TEST(BitmapTest, GetsizeRejectsNegativeAndOverflowingSizes) {
  struct Case {
    int64_t dy, h, size;
  };
  // The size is dy·h·8 bytes, with a negative dy taken by its magnitude. -1 marks a negative
  // height or a product reaching 2^63, as with 2^60·8, 2^56·16·8 or the magnitude of the smallest
  // int64.
  const Case cases[] = {
      {0, 5, 0},
      {1, 1, 8},
      {-2, 3, 48},
      {1, -1, -1},
      {int64_t{1} << 60, 1, -1},
      {int64_t{1} << 56, 16, -1},
      {int64_t{1} << 56, 7, (int64_t{1} << 56) * 56},
      {std::numeric_limits<int64_t>::min(), 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::getsize(c.dy, c.h), c.size) << c.dy << " x " << c.h;
  }
}

TEST(BitmapTest, NewBitmapRefusesImpossibleSizes) {
  struct Case {
    int64_t w, h;
  };
  // kMax wide needs about 2^57 words per row, so 16 rows reach 2^64 bytes. kMax/8 + 1 rows of one
  // word each also pass 2^63 bytes.
  const Case cases[] = {{1, -1}, {-1, 1}, {-65, 3}, {kMax, 16}, {64, kMax / 8 + 1}, {kMax, kMax}};
  for (const Case& c : cases) {
    Result<Bitmap> bm = NewBitmap(c.w, c.h);
    ASSERT_FALSE(bm.ok()) << c.w << "x" << c.h;
    EXPECT_EQ(bm.error().text(), "out of memory");
  }
}

TEST(BitmapTest, FailedAllocationBecomesOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on impossible allocations";
#else
  // A valid size (2^57 bytes) that no machine can provide.
  Result<Bitmap> bm = NewBitmap(int64_t{1} << 40, int64_t{1} << 20);
  ASSERT_FALSE(bm.ok());
  EXPECT_EQ(bm.error().text(), "out of memory");
#endif
}

TEST(BitmapTest, DupCopiesRowsIntoIndependentStorage) {
  Bitmap bm = makeBitmap(70, 3);
  bm.Put(0, 0, true);
  bm.Put(69, 2, true);
  bm.Put(33, 1, true);
  Result<Bitmap> copy = bm_dup(bm);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(copy.value().W, 70);
  EXPECT_EQ(copy.value().H, 3);
  EXPECT_EQ(copy.value().Dy, 2);
  EXPECT_EQ(copy.value().Map, bm.Map);
  copy.value().Put(1, 1, true);
  EXPECT_FALSE(bm.Get(1, 1));

  // A hand-built bitmap with wider rows than needed: rows are copied by pixel row.
  Bitmap wide{
      .W = 10, .H = 2, .Dy = 3, .Map = {0x8000000000000000, 7, 7, 0x4000000000000000, 7, 7}};
  Result<Bitmap> narrowed = bm_dup(wide);
  ASSERT_TRUE(narrowed.ok());
  EXPECT_EQ(narrowed.value().Dy, 1);
  EXPECT_EQ(narrowed.value().Map, (std::vector<Word>{0x8000000000000000, 0x4000000000000000}));
}

TEST(BitmapTest, DupRefusesBitmapWhoseWordsCannotHoldItsPixels) {
  const Bitmap cases[] = {
      {.W = 10, .H = 3, .Dy = 1, .Map = {0, 0}},
      {.W = 65, .H = 1, .Dy = 1, .Map = {0, 0}},
      {.W = -1, .H = 1, .Dy = 1, .Map = {0}},
      {.W = 1, .H = -1, .Dy = 1, .Map = {0}},
  };
  for (const Bitmap& bm : cases) EXPECT_FALSE(bm_dup(bm).ok()) << bm.W << "x" << bm.H;
}

TEST(BitmapTest, ClearAndClearExcess) {
  Bitmap bm = makeBitmap(70, 2);
  for (Word& w : bm.Map) w = ~Word{0};
  bm_clearexcess(bm);
  // Columns 64..69 sit in the top six bits of each row's second word. Every bit past them is
  // cleared.
  EXPECT_EQ(bm.Map,
            (std::vector<Word>{~Word{0}, 0xfc00000000000000, ~Word{0}, 0xfc00000000000000}));
  bm_clear(bm);
  EXPECT_EQ(bm.Map, (std::vector<Word>(4, 0)));

  Bitmap full = makeBitmap(128, 1);
  for (Word& w : full.Map) w = ~Word{0};
  bm_clearexcess(full);
  EXPECT_EQ(full.Map, (std::vector<Word>(2, ~Word{0})));
}

}  // namespace
}  // namespace tracelib
