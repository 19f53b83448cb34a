/*
 * Checks that pixels of each stored form convert to premultiplied 16-bit colour, and that images
 * reduce to bitmaps through both the generic BitmapFromImage and the per-form BitmapFromGray,
 * BitmapFromGray16, BitmapFromNRGBA and BitmapFromRGBA. setPixel writes raw sample bytes at
 * Image::offset, and onePixel wraps it in a 1×1 image, so each case can give its pixel as plain
 * numbers. The cases cover the default black rule, the order in which predicates are called, the
 * row flip, and which malformed images are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tracelib/bitmap.h"
#include "tracelib/image.h"

namespace tracelib {
namespace {

// Writes one pixel in the image's own byte form (16-bit samples big-endian);
// samples beyond the form's count are ignored.
void setPixel(Image& img, int64_t x, int64_t y, std::initializer_list<uint16_t> v) {
  // offset takes coordinates within the image's bounds, so a shifted image is written at MinX + c,
  // MinY + r.
  uint8_t* p = img.Pix.data() + img.offset(x, y);
  const bool wide = img.Format == PixelFormat::Gray16 || img.Format == PixelFormat::RGBA64;
  const size_t samples = static_cast<size_t>(bytesPerPixel(img.Format)) / (wide ? 2 : 1);
  // Writes at most as many values as the form has samples, so every form can take the same list
  // {v, 0, 0, 255}; a one-sample form keeps only v.
  for (uint16_t s : std::vector<uint16_t>(v.begin(), v.begin() + std::min(samples, v.size()))) {
    if (wide) {
      *p++ = static_cast<uint8_t>(s >> 8);
      *p++ = static_cast<uint8_t>(s);
    } else {
      *p++ = static_cast<uint8_t>(s);
    }
  }
}

// Only a Paletted image reads Palette, through its stored index.
Image onePixel(PixelFormat f, std::initializer_list<uint16_t> v, std::vector<NRGBA8> palette = {}) {
  Image img = Image::make(f, Rect{0, 0, 1, 1});
  img.Palette = std::move(palette);
  setPixel(img, 0, 0, v);
  return img;
}

bool operator==(const RGBA64Color& a, const RGBA64Color& b) {
  return a.R == b.R && a.G == b.G && a.B == b.B && a.A == b.A;
}

// Expected values: an 8-bit sample v widens to v × 0x101 (0x80 → 0x8080), and NRGBA is scaled by
// alpha: at alpha 0x8080, G = 0x8080 × 0x8080 / 0xffff ≈ 0x4080. A palette entry converts like
// NRGBA, and an index past the palette reads as opaque black.
TEST(ImageTest, PixelsConvertExactlyToPremultiplied16Bit) {
  struct Case {
    const char* name;
    Image img;
    RGBA64Color want;
  };
  const Case cases[] = {
      {"gray", onePixel(PixelFormat::Gray, {0x80}), {0x8080, 0x8080, 0x8080, 0xffff}},
      {"gray16", onePixel(PixelFormat::Gray16, {0x1234}), {0x1234, 0x1234, 0x1234, 0xffff}},
      {"nrgba half alpha",
       onePixel(PixelFormat::NRGBA, {255, 128, 10, 128}),
       {0x8080, 0x4080, 0x050a, 0x8080}},
      {"nrgba opaque",
       onePixel(PixelFormat::NRGBA, {1, 2, 3, 255}),
       {0x0101, 0x0202, 0x0303, 0xffff}},
      {"rgba premultiplied",
       onePixel(PixelFormat::RGBA, {10, 20, 30, 40}),
       {0x0a0a, 0x1414, 0x1e1e, 0x2828}},
      {"palette entry",
       onePixel(PixelFormat::Paletted, {1}, {{9, 9, 9, 9}, {255, 128, 10, 128}}),
       {0x8080, 0x4080, 0x050a, 0x8080}},
      {"index past palette",
       onePixel(PixelFormat::Paletted, {5}, {{9, 9, 9, 9}}),
       {0, 0, 0, 0xffff}},
      {"rgba64",
       onePixel(PixelFormat::RGBA64, {0x0102, 0x0304, 0x0506, 0x0708}),
       {0x0102, 0x0304, 0x0506, 0x0708}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.img.RGBA64At(0, 0) == c.want) << c.name;
    EXPECT_EQ(c.img.At(0, 0).Format, c.img.Format) << c.name;
  }
  // Zero alpha zeroes every premultiplied component, whatever the colour bytes are.
  EXPECT_TRUE(toRGBA64(NRGBA8{255, 0, 255, 0}) == (RGBA64Color{0, 0, 0, 0}));
}

TEST(ImageReductionTest, TopImageRowBecomesTopBitmapRow) {
  Image img = Image::make(PixelFormat::Gray, Rect{0, 0, 3, 2});
  for (uint8_t& b : img.Pix) b = 255;
  setPixel(img, 0, 0, {0});
  Result<Bitmap> bm = BitmapFromGray(img, nullptr);
  ASSERT_TRUE(bm.ok());
  EXPECT_EQ(bm.value().W, 3);
  EXPECT_EQ(bm.value().H, 2);
  // There is one word per row, with the leftmost pixel in the top bit; image row 0 lands in bitmap
  // row 1 = H − 1, so bitmap rows count from the bottom.
  EXPECT_EQ(bm.value().Map, (std::vector<Word>{0, 0x8000000000000000}));
  EXPECT_TRUE(bm.value().Get(0, 1));
}

// The cases sit on each edge of the default rule: gray below 127, gray16 below 32767, and for
// colour forms R + G + B below 128 or a low alpha. These are measured in 8-bit stored units for
// NRGBA and RGBA and in 16-bit premultiplied units otherwise. Sum 260 comes out white, so the sum
// does not wrap to 4 at 8 bits.
TEST(ImageReductionTest, DefaultPredicates) {
  struct Case {
    const char* name;
    Image img;
    bool black;
  };
  const Case cases[] = {
      {"gray 0", onePixel(PixelFormat::Gray, {0}), true},
      {"gray 126", onePixel(PixelFormat::Gray, {126}), true},
      {"gray 127", onePixel(PixelFormat::Gray, {127}), false},
      {"gray16 32766", onePixel(PixelFormat::Gray16, {32766}), true},
      {"gray16 32767", onePixel(PixelFormat::Gray16, {32767}), false},
      {"nrgba sum 260", onePixel(PixelFormat::NRGBA, {200, 30, 30, 255}), false},
      {"nrgba sum 120", onePixel(PixelFormat::NRGBA, {40, 40, 40, 255}), true},
      {"nrgba sum 128", onePixel(PixelFormat::NRGBA, {128, 0, 0, 255}), false},
      {"nrgba alpha 127", onePixel(PixelFormat::NRGBA, {255, 255, 255, 127}), true},
      {"nrgba alpha 128", onePixel(PixelFormat::NRGBA, {255, 255, 255, 128}), false},
      {"rgba sum 260", onePixel(PixelFormat::RGBA, {200, 30, 30, 255}), false},
      {"rgba sum 127", onePixel(PixelFormat::RGBA, {127, 0, 0, 255}), true},
      {"rgba alpha 0", onePixel(PixelFormat::RGBA, {0, 0, 0, 0}), true},
      // Other forms: 16-bit premultiplied components.
      {"palette black", onePixel(PixelFormat::Paletted, {0}, {{0, 0, 0, 255}}), true},
      {"palette dark red", onePixel(PixelFormat::Paletted, {0}, {{1, 0, 0, 255}}), false},
      {"palette transparent", onePixel(PixelFormat::Paletted, {0}, {{255, 255, 255, 0}}), true},
      {"rgba64 sum 127", onePixel(PixelFormat::RGBA64, {0, 0, 127, 0xffff}), true},
      {"rgba64 sum 128", onePixel(PixelFormat::RGBA64, {0, 64, 64, 0xffff}), false},
      {"rgba64 alpha 127", onePixel(PixelFormat::RGBA64, {127, 127, 127, 127}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Bitmap> generic = BitmapFromImage(c.img, nullptr);
    ASSERT_TRUE(generic.ok());
    EXPECT_EQ(generic.value().Get(0, 0), c.black);

    // special starts as an error; Paletted and RGBA64 have no specialised reduction and leave the
    // loop body through continue.
    Result<Bitmap> special(Error("no specialised reduction"));
    switch (c.img.Format) {
      case PixelFormat::Gray:
        special = BitmapFromGray(c.img, nullptr);
        break;
      case PixelFormat::Gray16:
        special = BitmapFromGray16(c.img, nullptr);
        break;
      case PixelFormat::NRGBA:
        special = BitmapFromNRGBA(c.img, nullptr);
        break;
      case PixelFormat::RGBA:
        special = BitmapFromRGBA(c.img, nullptr);
        break;
      default:
        continue;
    }
    ASSERT_TRUE(special.ok());
    EXPECT_EQ(special.value().Get(0, 0), c.black);
  }
}

// Every reduction reads from the bounds' origin and asks the predicate once
// per pixel, rows from the top, left to right.
TEST(ImageReductionTest, PredicateSeesEveryPixelOnceInOrderFromSubImageOrigin) {
  const PixelFormat formats[] = {PixelFormat::Gray, PixelFormat::Gray16,   PixelFormat::NRGBA,
                                 PixelFormat::RGBA, PixelFormat::Paletted, PixelFormat::RGBA64};
  // A non-zero origin with a negative MinY, so reading from index 0 instead of the origin would
  // show up.
  const Rect bounds{5, -2, 8, 0};  // 3 x 2
  for (PixelFormat f : formats) {
    SCOPED_TRACE(static_cast<int>(f));
    Image img = Image::make(f, bounds);
    for (int i = 0; i < 6; ++i) img.Palette.push_back(NRGBA8{static_cast<uint8_t>(i), 0, 0, 255});
    for (int64_t r = 0; r < 2; ++r) {
      for (int64_t c = 0; c < 3; ++c) {
        // Numbers pixels 0 to 5 in reading order from the top-left.
        const auto v = static_cast<uint16_t>(r * 3 + c);
        setPixel(img, bounds.MinX + c, bounds.MinY + r, {v, 0, 0, 255});
      }
    }
    std::vector<int> seen;
    Result<Bitmap> bm = BitmapFromImage(img, [&](const ColorValue& v) {
      EXPECT_EQ(v.Format, f);
      seen.push_back(v.V[0]);
      return v.V[0] % 2 == 0;  // pixels 0, 2, 4 black
    });
    ASSERT_TRUE(bm.ok());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // Image row 1 (pixels 3, 4, 5; only 4 black) becomes bitmap row 0, bit 62 = 0x4000…; image row
    // 0 (0 and 2 black) sets bits 63 and 61 = 0xa000….
    EXPECT_EQ(bm.value().W, 3);
    EXPECT_EQ(bm.value().H, 2);
    // Image row 0 is bitmap row 1.
    EXPECT_EQ(bm.value().Map, (std::vector<Word>{0x4000000000000000, 0xa000000000000000}));
  }
}

TEST(ImageReductionTest, SpecialisedPredicatesReceiveStoredValues) {
  Image gray = Image::make(PixelFormat::Gray, Rect{0, 0, 2, 1});
  setPixel(gray, 1, 0, {200});
  std::vector<int> seen;
  ASSERT_TRUE(BitmapFromGray(gray, [&](uint8_t y) {
                seen.push_back(y);
                return y > 100;
              }).ok());
  EXPECT_EQ(seen, (std::vector<int>{0, 200}));

  Image rgba = onePixel(PixelFormat::RGBA, {1, 2, 3, 4});
  // The stored premultiplied bytes arrive in the NRGBA8 unchanged, not divided by alpha.
  Result<Bitmap> bm =
      BitmapFromRGBA(rgba, [](NRGBA8 c) { return c.R == 1 && c.G == 2 && c.B == 3 && c.A == 4; });
  ASSERT_TRUE(bm.ok());
  EXPECT_TRUE(bm.value().Get(0, 0));
}

// Specialised reductions refuse an image of another form; the generic one refuses storage too
// small for the bounds, and inverted bounds.
TEST(ImageReductionTest, MismatchedOrInconsistentImagesAreRefused) {
  Image nrgba = onePixel(PixelFormat::NRGBA, {0, 0, 0, 255});
  EXPECT_FALSE(BitmapFromGray(nrgba, nullptr).ok());
  EXPECT_FALSE(BitmapFromRGBA(nrgba, nullptr).ok());

  Image shortPix = Image::make(PixelFormat::RGBA64, Rect{0, 0, 4, 4});
  shortPix.Pix.resize(shortPix.Pix.size() - 1);
  EXPECT_FALSE(BitmapFromImage(shortPix, nullptr).ok());

  Image narrowStride = Image::make(PixelFormat::Gray16, Rect{0, 0, 4, 2});
  narrowStride.Stride = 7;
  EXPECT_FALSE(BitmapFromImage(narrowStride, nullptr).ok());

  Image inverted = Image::make(PixelFormat::Gray, Rect{0, 0, 2, 2});
  // MinX 2 now exceeds MaxX 0, while Pix still fits the original 2×2.
  inverted.Bounds = Rect{2, 0, 0, 2};
  EXPECT_FALSE(BitmapFromImage(inverted, nullptr).ok());

  // Zero width is not an error: the bitmap has W = 0 and keeps H = 6.
  Image empty = Image::make(PixelFormat::Gray, Rect{3, 3, 3, 9});
  Result<Bitmap> bm = BitmapFromImage(empty, nullptr);
  ASSERT_TRUE(bm.ok());
  EXPECT_EQ(bm.value().W, 0);
  EXPECT_EQ(bm.value().H, 6);
}

}  // namespace
}  // namespace tracelib
