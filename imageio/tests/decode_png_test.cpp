// PNG decoding: every colour type and bit depth, interlaced files and
// transparency, each decoded to the right pixels and form; broken files refused.
#include <array>
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "imageio/black_level.h"
#include "imageio/decode.h"
#include "png_test_files.h"

namespace imageio::decode_testing {
namespace {

using tracelib::PixelFormat;

// Decoding row by row into the bitmap gives the bitmap of the decoded image
// under the black-level test, at levels that split each form's values
// differently; interlaced files are left to the whole-image decoder.
#ifdef _WIN32
constexpr bool kDecodesByRows = false;  // the imaging component gives whole images
#else
// Every build decodes whole images; only here is the row-by-row path also compared with it.
constexpr bool kDecodesByRows = true;
#endif

// Checks that the row decoder builds the same bitmap as converting the whole decoded image at each
// level. Byte 28 is IHDR's interlace method, counting 8 signature bytes, 8 of chunk length and
// type, then width, height, depth, colour type, compression and filter. For interlaced files the
// row decoder must succeed with no bitmap.
void expectSameBitmapByRows(const std::vector<uint8_t>& png) {
  if (!kDecodesByRows) return;
  auto img = decodePng(png);
  ASSERT_TRUE(img.ok()) << img.error().text();
  const bool interlaced = png.size() > 28 && png[28] == 1;
  // The levels cover both ends and points either side of the middle, so values near each threshold
  // are split both ways.
  for (double level : {0.0, 0.2, 0.45, 0.5, 0.55, 0.8, 1.0}) {
    auto byRows = decodePngBitmap(png, level);
    ASSERT_TRUE(byRows.ok()) << byRows.error().text();
    if (interlaced) {
      EXPECT_FALSE(byRows.value().has_value());
      continue;
    }
    ASSERT_TRUE(byRows.value().has_value());
    auto whole = tracelib::BitmapFromImage(img.value(), blackLevelTest(level));
    ASSERT_TRUE(whole.ok());
    const tracelib::Bitmap& a = *byRows.value();
    const tracelib::Bitmap& b = whole.value();
    ASSERT_EQ(a.W, b.W);
    ASSERT_EQ(a.H, b.H);
    EXPECT_EQ(a.Map, b.Map) << "level " << level;
  }
}

// Evenly spaced greys: with levels 4 they are 0, 85, 170, 255. levels must be at least 2, since 1
// divides by zero.
std::vector<Rgba> grays(int levels) {
  std::vector<Rgba> out;
  for (int i = 0; i < levels; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
    out.push_back({v, v, v, 255});
  }
  return out;
}

const std::vector<Rgba> kFourColours = {
    {0, 0, 0, 255}, {255, 0, 0, 255}, {10, 200, 30, 255}, {255, 255, 255, 255}};
const std::vector<Rgba> kTwoColours = {{0, 0, 0, 255}, {200, 10, 10, 255}};
// The partial alphas force a file with an alpha channel. The binary lists below use only alpha 0
// and 255, so a single transparent colour can carry them.
const std::vector<Rgba> kAlpha = {{255, 0, 0, 255},     {0, 0, 255, 128},  {0, 255, 0, 0},
                                  {128, 128, 128, 128}, {0, 0, 0, 64},     {255, 255, 255, 200},
                                  {10, 20, 30, 255},    {60, 200, 90, 127}};
const std::vector<Rgba> kBinaryAlpha = {
    {255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 255, 255}, {255, 255, 255, 255}, {30, 60, 90, 255}};
const std::vector<Rgba> kGrayBinaryAlpha = {
    {0, 0, 0, 255}, {255, 255, 255, 0}, {100, 100, 100, 255}, {200, 200, 200, 255}};
const std::vector<Rgba> kGrayAlpha = {{0, 0, 0, 255},
                                      {255, 255, 255, 0},
                                      {100, 100, 100, 128},
                                      {200, 200, 200, 255},
                                      {128, 128, 128, 128}};

struct PngCase {
  friend void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  Picture pic;
  std::string args;  // convert options and output form
  // Bytes 25, 24 and 28 of the file are checked against colourType, depth and interlaced, so
  // convert cannot silently write another layout.
  int colourType;    // of the file made, checked to keep the case honest
  int depth;
  bool interlaced;
  PixelFormat form;
};

// Odd sizes exercise packed samples, row ends and every interlace pass.
const std::vector<PngCase> kPngCases = {
    {"palette8", pattern(9, 7, kColours),
     "-define png:bit-depth=8 -define png:color-type=3 PNG8:o.png", 3, 8, false,
     PixelFormat::Paletted},
    {"palette4", pattern(9, 7, kColours),
     "-define png:bit-depth=4 -define png:color-type=3 PNG8:o.png", 3, 4, false,
     PixelFormat::Paletted},
    {"palette2", pattern(9, 7, kFourColours),
     "-define png:bit-depth=2 -define png:color-type=3 PNG8:o.png", 3, 2, false,
     PixelFormat::Paletted},
    {"palette1", pattern(9, 7, kTwoColours),
     "-define png:bit-depth=1 -define png:color-type=3 PNG8:o.png", 3, 1, false,
     PixelFormat::Paletted},
    {"palette_with_alpha", pattern(9, 7, kAlpha), "-type PaletteAlpha o.png", 3, 4, false,
     PixelFormat::Paletted},
    {"palette4_interlaced", pattern(11, 9, kColours),
     "-interlace PNG -define png:bit-depth=4 -define png:color-type=3 PNG8:o.png", 3, 4, true,
     PixelFormat::Paletted},
    {"gray1", pattern(9, 7, grays(2), true),
     "-define png:bit-depth=1 -define png:color-type=0 o.png", 0, 1, false, PixelFormat::Gray},
    {"gray2", pattern(9, 7, grays(4), true),
     "-define png:bit-depth=2 -define png:color-type=0 o.png", 0, 2, false, PixelFormat::Gray},
    {"gray4", pattern(9, 7, grays(16), true),
     "-define png:bit-depth=4 -define png:color-type=0 o.png", 0, 4, false, PixelFormat::Gray},
    {"gray8", pattern(9, 7, grays(256), true),
     "-define png:bit-depth=8 -define png:color-type=0 o.png", 0, 8, false, PixelFormat::Gray},
    {"gray16", pattern(9, 7, grays(256), true),
     "-define png:bit-depth=16 -define png:color-type=0 o.png", 0, 16, false, PixelFormat::Gray16},
    {"gray8_transparent_colour", pattern(9, 7, kGrayBinaryAlpha),
     "-define png:bit-depth=8 -define png:color-type=0 o.png", 0, 8, false, PixelFormat::NRGBA},
    {"rgb8", pattern(9, 7, kColours), "PNG24:o.png", 2, 8, false, PixelFormat::RGBA},
    {"rgb8_interlaced", pattern(11, 9, kColours), "-interlace PNG PNG24:o.png", 2, 8, true,
     PixelFormat::RGBA},
    {"rgb16", pattern(9, 7, kColours), "PNG48:o.png", 2, 16, false, PixelFormat::RGBA64},
    {"rgb8_transparent_colour", pattern(9, 7, kBinaryAlpha), "PNG24:o.png", 2, 8, false,
     PixelFormat::NRGBA},
    {"gray_alpha8", pattern(9, 7, kGrayAlpha),
     "-define png:color-type=4 -define png:bit-depth=8 o.png", 4, 8, false, PixelFormat::NRGBA},
    {"gray_alpha16", pattern(9, 7, kGrayAlpha),
     "-define png:bit-depth=16 -define png:color-type=4 o.png", 4, 16, false, PixelFormat::RGBA64},
    {"rgba8", pattern(9, 7, kAlpha), "PNG32:o.png", 6, 8, false, PixelFormat::NRGBA},
    {"rgba16", pattern(9, 7, kAlpha), "PNG64:o.png", 6, 16, false, PixelFormat::RGBA64},
    {"rgba16_interlaced", pattern(11, 9, kAlpha), "-interlace PNG PNG64:o.png", 6, 16, true,
     PixelFormat::RGBA64},
};

class PngFiles : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngFiles, DecodeToTheirPixelsInTheStoredForm) {
  const PngCase& c = GetParam();
  TempDir dir;
  const auto bytes = convertPicture(dir, c.pic, c.args);
  // 33 bytes cover the 8-byte signature and the 25-byte IHDR chunk, so bytes 24, 25 and 28 exist.
  ASSERT_GT(bytes.size(), 33u);
  ASSERT_EQ(bytes[24], c.depth) << "convert made another bit depth";
  ASSERT_EQ(bytes[25], c.colourType) << "convert made another colour type";
  ASSERT_EQ(bytes[28], c.interlaced ? 1 : 0);

  auto img = decodeImage(bytes);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, c.form);
  if (c.form == PixelFormat::Paletted) {
    // A paletted result never holds more than 256 entries, whatever the depth.
    EXPECT_LE(img.value().Palette.size(), 256u);
  }
  expectPixels(img.value(), c.pic);
  expectSameBitmapByRows(bytes);
}

INSTANTIATE_TEST_SUITE_P(Decode, PngFiles, ::testing::ValuesIn(kPngCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MadeCase {
  friend void PrintTo(const MadeCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<uint8_t> png;
  PixelFormat form;
  Picture want;
};

// Each row starts with filter byte 0 and then its samples. In the 2-bit case the byte 0b00011011
// holds the samples 0, 1, 2, 3, scaled by 85 to 0, 85, 170, 255, and 85 is the transparent one. In
// the 16-bit RGB case 0x8080 gives 0x8080 >> 8 = 128.
const std::vector<MadeCase> kMadeCases = {
    // 16-bit grey, transparent where the sample equals 0x1234.
    {"gray16_transparent_colour",
     makePng(3, 1, 16, 0, {{"tRNS", {0x12, 0x34}}}, {0, 0x12, 0x34, 0xff, 0xff, 0x00, 0x00}),
     PixelFormat::RGBA64,
     {3, 1, false, {{0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 255}}}},
    // 16-bit RGB, transparent where the colour equals (1, 2, 3) in 16 bits.
    {"rgb16_transparent_colour",
     makePng(2, 1, 16, 2, {{"tRNS", {0, 1, 0, 2, 0, 3}}},
             {0, 0, 1, 0, 2, 0, 3, 0xff, 0xff, 0, 0, 0x80, 0x80}),
     PixelFormat::RGBA64,
     {2, 1, false, {{0, 0, 0, 0}, {255, 0, 128, 255}}}},
    // 2-bit grey, transparent where the sample is 1 (grey 85).
    {"gray2_transparent_colour",
     makePng(4, 1, 2, 0, {{"tRNS", {0, 1}}}, {0, 0b00011011}),
     PixelFormat::NRGBA,
     {4, 1, false, {{0, 0, 0, 255}, {0, 0, 0, 0}, {170, 170, 170, 255}, {255, 255, 255, 255}}}},
    // Palette of three with alpha for the first two entries only.
    {"palette_short_transparency",
     makePng(3, 1, 8, 3, {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", {0, 128}}},
             {0, 0, 1, 2}),
     PixelFormat::Paletted,
     {3, 1, false, {{10, 20, 30, 0}, {40, 50, 60, 128}, {70, 80, 90, 255}}}},
};

class MadePngFiles : public ::testing::TestWithParam<MadeCase> {};

TEST_P(MadePngFiles, DecodeToTheirPixelsInTheStoredForm) {
  const MadeCase& c = GetParam();
  auto img = decodePng(c.png);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, c.form);
  expectPixels(img.value(), c.want);
  expectSameBitmapByRows(c.png);
}

INSTANTIATE_TEST_SUITE_P(Decode, MadePngFiles, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pix keeps the raw indices {2, 0, 2} without remapping, and Palette[1].G of 50 shows the entries
// stay in file order.
TEST(PngPalette, KeepsIndicesAndEntriesInFileOrder) {
  const auto png =
      makePng(3, 1, 8, 3, {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}}, {0, 2, 0, 2});
  auto img = decodePng(png);
  ASSERT_TRUE(img.ok()) << img.error().text();
  ASSERT_EQ(img.value().Palette.size(), 3u);
  EXPECT_EQ(img.value().Palette[1].G, 50);
  EXPECT_EQ(img.value().Pix, (std::vector<uint8_t>{2, 0, 2}));
}

// Rows of 8-bit grey wider than a bitmap word, holding every value, are judged
// as the whole image is, in whole words and in the part word at a row's end.
TEST(PngGreyRows, AreJudgedAsTheWholeImage) {
  if (!kDecodesByRows) GTEST_SKIP() << "whole images only here";
  // Sample values x*7 + y*131 wrap through the uint8_t cast: x = 40, y = 1 gives 411, stored as
  // 155.
  for (uint32_t w : {64u, 65u, 127u, 200u, 300u}) {
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < 2; ++y) {
      rows.push_back(0);  // no filter
      for (uint32_t x = 0; x < w; ++x) rows.push_back(static_cast<uint8_t>(x * 7 + y * 131));
    }
    SCOPED_TRACE(w);
    expectSameBitmapByRows(makePng(w, 2, 8, 0, {}, rows));
  }
}

// Takes a copy, so the shared kGood is never changed.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(n);
  return bytes;
}

std::vector<uint8_t> flip(std::vector<uint8_t> bytes, size_t at) {
  // Flipping bit 0x40 changes the byte. 29 is the first byte of IHDR's checksum, which follows the
  // 13 header bytes ending at byte 28.
  bytes[at] ^= 0x40;
  return bytes;
}

struct BadCase {
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<uint8_t> png;
  std::string error;  // exact text, or a prefix when it ends in "..."
};

// A 4 x 4 8-bit grey image: 4 rows of one filter byte plus 4 samples gives 20 zero bytes.
const std::vector<uint8_t> kGood = makePng(4, 4, 8, 0, {}, std::vector<uint8_t>(4 * 5, 0));

// Bit depth 3 is not allowed for grey. 100000 x 100000 is 10^10 pixels, far over 268435456 = 2^28.
// 16384 x 16384 equals that limit, so it passes the size check and then fails on its single data
// byte. The one-entry palette makes index 1 out of range. 7 bytes fall short of the 20 that 4 x 4
// grey needs.
const std::vector<BadCase> kBadCases = {
    {"signature_only", cut(kGood, 8), "png: ..."},
    {"cut_in_header", cut(kGood, 20), "png: ..."},
    {"cut_in_image_data", cut(kGood, 50), "png: ..."},
    {"cut_before_image_end", cut(kGood, kGood.size() - 14), "png: ..."},
    {"header_checksum_wrong", flip(kGood, 29), "png: ..."},
    {"image_data_checksum_wrong", flip(kGood, 45), "png: ..."},
    {"bad_bit_depth", makePng(4, 4, 3, 0, {}, std::vector<uint8_t>(20, 0)), "png: ..."},
    {"zero_width", makePng(0, 4, 8, 0, {}, {0}), "png: ..."},
    {"absurd_dimensions", makePng(100000, 100000, 8, 0, {}, {0}),
     "png: image too large: 100000x100000 pixels (the limit is 268435456 pixels)"},
    {"dimensions_far_beyond_the_data", makePng(16384, 16384, 8, 6, {}, {0}),
     "png: too little image data for 16384x16384 pixels (file truncated or header corrupt)"},
    {"palette_index_outside_palette", makePng(2, 1, 8, 3, {{"PLTE", {1, 2, 3}}}, {0, 0, 1}),
     "png: palette index out of range"},
    {"palette_missing", makePng(2, 1, 8, 3, {}, {0, 0, 0}), "png: ..."},
    {"too_little_image_data", makePng(4, 4, 8, 0, {}, std::vector<uint8_t>(7, 0)), "png: ..."},
};

class BadPngFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadPngFiles, AreRefusedWithAClearError) {
  const BadCase& c = GetParam();
  auto img = decodeImage(c.png);
  ASSERT_FALSE(img.ok());
  const std::string& text = img.error().text();
  // With "...", the text must start with the prefix and be longer than it, so a bare "png: " with
  // no reason does not pass.
  if (c.error.ends_with("...")) {
    const std::string prefix = c.error.substr(0, c.error.size() - 3);
    EXPECT_TRUE(text.starts_with(prefix) && text.size() > prefix.size()) << text;
  } else {
    EXPECT_EQ(text, c.error);
  }
  // Row by row, the same error.
  if (!kDecodesByRows) return;
  // The row decoder must refuse the same file with exactly the same text.
  auto byRows = decodePngBitmap(c.png, 0.5);
  ASSERT_FALSE(byRows.ok());
  EXPECT_EQ(byRows.error().text(), text);
}

INSTANTIATE_TEST_SUITE_P(Decode, BadPngFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngGoodFile, DecodesBeforeItIsBroken) {
  // kGood must decode, so each bad case fails because of its own damage and not because of its
  // base.
  auto img = decodeImage(kGood);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, PixelFormat::Gray);
}

}  // namespace
}  // namespace imageio::decode_testing
