// BMP decoding: header versions, bit depths, bit fields, run-length encoding
// and row orders, each decoded to the right pixels and form; broken files refused.
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "imageio/decode.h"

namespace imageio::decode_testing {
namespace {

using tracelib::PixelFormat;

// Two colours, so a palette file can use 1 bit per pixel.
const std::vector<Rgba> kTwoColours = {{0, 0, 0, 255}, {200, 10, 10, 255}};
// Channels of 0 or 255 only: exact in 5- and 6-bit fields.
const std::vector<Rgba> kPrimaries = {{0, 0, 0, 255},   {255, 0, 0, 255},   {0, 255, 0, 255},
                                      {0, 0, 255, 255}, {255, 255, 0, 255}, {255, 255, 255, 255}};
// Alpha is only 0 or 255, as a 1-bit alpha field holds; the transparent entry is all zero, so
// premultiplying changes nothing.
const std::vector<Rgba> kPrimariesBinaryAlpha = {
    {255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 255, 255}, {255, 255, 255, 255}};
// Multiples of 17: exact in 4-bit fields.
const std::vector<Rgba> kSixteenths = {
    {255, 0, 0, 255}, {0, 0, 255, 136}, {17, 34, 51, 0}, {255, 255, 255, 68}, {68, 85, 102, 255}};
// Partial alphas for the 32-bit file with an alpha field.
const std::vector<Rgba> kAlpha = {{255, 0, 0, 255},     {0, 0, 255, 128}, {0, 255, 0, 0},
                                  {128, 128, 128, 128}, {0, 0, 0, 64},    {10, 20, 30, 255}};

// Forty distinct colours, more than a 4-bit palette holds, so convert must write 8 bits; the red
// channel i * 6 alone keeps them distinct.
std::vector<Rgba> manyColours() {
  std::vector<Rgba> out;
  for (int i = 0; i < 40; ++i) {
    out.push_back({static_cast<uint8_t>(i * 6), static_cast<uint8_t>(255 - i * 5),
                   static_cast<uint8_t>(i * 37 % 256), 255});
  }
  return out;
}

// One file made by convert: the picture, the options, and what its header must show and the
// decoder must give.
struct BmpCase {
  friend void PrintTo(const BmpCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  Picture pic;
  std::string args;     // convert options and output form
  uint32_t headerSize;  // of the file made, checked to keep the case honest
  int bpp;
  uint32_t compression;
  PixelFormat form;
};

// The prefix picks the header: BMP2 the 12-byte core header, BMP3 40 bytes, BMP 124; compression 1
// is RLE8 and 3 is bit fields.
const std::vector<BmpCase> kBmpCases = {
    {"v3_24bit", pattern(9, 7, kColours), "-type TrueColor BMP3:o.bmp", 40, 24, 0,
     PixelFormat::RGBA},
    {"v3_8bit_palette", pattern(9, 7, manyColours()), "-type Palette -compress None BMP3:o.bmp", 40,
     8, 0, PixelFormat::Paletted},
    {"v3_4bit_palette", pattern(9, 7, kColours), "-type Palette BMP3:o.bmp", 40, 4, 0,
     PixelFormat::Paletted},
    {"v3_1bit_palette", pattern(9, 7, kTwoColours), "-type Palette BMP3:o.bmp", 40, 1, 0,
     PixelFormat::Paletted},
    {"v3_rle8", pattern(9, 7, kColours), "-type Palette -compress RLE BMP3:o.bmp", 40, 8, 1,
     PixelFormat::Paletted},
    {"v3_rle8_long_runs", pattern(300, 3, {{9, 8, 7, 255}}),
     "-type Palette -compress RLE BMP3:o.bmp", 40, 8, 1, PixelFormat::Paletted},
    {"core_24bit", pattern(9, 7, kColours), "-alpha off BMP2:o.bmp", 12, 24, 0, PixelFormat::RGBA},
    {"core_4bit_palette", pattern(9, 7, kColours), "-type Palette BMP2:o.bmp", 12, 4, 0,
     PixelFormat::Paletted},
    {"v5_24bit", pattern(9, 7, kColours), "-alpha off BMP:o.bmp", 124, 24, 0, PixelFormat::RGBA},
    {"v5_32bit_alpha", pattern(9, 7, kAlpha), "BMP:o.bmp", 124, 32, 3, PixelFormat::NRGBA},
    {"v5_16bit_565", pattern(9, 7, kPrimaries), "-alpha off -define bmp:subtype=RGB565 BMP:o.bmp",
     124, 16, 3, PixelFormat::RGBA},
    {"v5_16bit_555", pattern(9, 7, kPrimaries), "-alpha off -define bmp:subtype=RGB555 BMP:o.bmp",
     124, 16, 3, PixelFormat::RGBA},
    {"v5_16bit_1555", pattern(9, 7, kPrimariesBinaryAlpha),
     "-define bmp:subtype=ARGB1555 BMP:o.bmp", 124, 16, 3, PixelFormat::NRGBA},
    {"v5_16bit_4444", pattern(9, 7, kSixteenths), "-define bmp:subtype=ARGB4444 BMP:o.bmp", 124, 16,
     3, PixelFormat::NRGBA},
    {"v5_4bit_palette", pattern(9, 7, kColours), "-type Palette BMP:o.bmp", 124, 4, 0,
     PixelFormat::Paletted},
    {"v5_rle8", pattern(9, 7, kColours), "-type Palette -compress RLE BMP:o.bmp", 124, 8, 1,
     PixelFormat::Paletted},
};

// Reads little-endian; the top byte is widened before the shift by 24, so the shift is not done in
// int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

class BmpFiles : public ::testing::TestWithParam<BmpCase> {};

// The header size is at 14, the bit count at 24 in a core header and at 28 otherwise, and
// compression at 30; a core header lacks compression, which is then taken as 0.
TEST_P(BmpFiles, DecodeToTheirPixelsInTheStoredForm) {
  const BmpCase& c = GetParam();
  TempDir dir;
  const auto bytes = convertPicture(dir, c.pic, c.args);
  ASSERT_GT(bytes.size(), 30u);
  ASSERT_EQ(le32(bytes, 14), c.headerSize) << "convert made another header";
  const bool core = c.headerSize == 12;
  ASSERT_EQ(bytes[core ? 24 : 28], c.bpp) << "convert made another bit depth";
  ASSERT_EQ(core ? 0 : le32(bytes, 30), c.compression) << "convert made another compression";

  // The full decode path must give the expected form and every pixel.
  auto img = decodeImage(bytes);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, c.form);
  expectPixels(img.value(), c.pic);
}

INSTANTIATE_TEST_SUITE_P(Decode, BmpFiles, ::testing::ValuesIn(kBmpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Hand-made files for the forms convert does not write.
struct BmpLayout {
  // Defaults: a 40-byte info header, 24 bits, no compression.
  uint32_t headerSize = 40;
  int32_t w = 0;
  int32_t h = 0;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> masks{};  // in the header (52 bytes and more) or after it (40)
  std::vector<Rgba> palette{};
  uint32_t colorsUsed = 0;
  std::vector<uint8_t> pixels{};  // as stored, rows padded
};

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, v);
  put16(b, at + 2, v >> 16);
}

// Builds the 14-byte file header and the info header, then masks, palette and pixels. A core
// header stores 16-bit sides, planes and bit count at 18 to 24; the others store 32-bit sides at
// 18 and 22, planes at 26, bits at 28, compression at 30 and colours used at 46. Pixel rows are
// written as given, so callers pad them.
std::vector<uint8_t> makeBmp(const BmpLayout& s) {
  const bool core = s.headerSize == 12;
  std::vector<uint8_t> b(14 + s.headerSize, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 14, s.headerSize);
  if (core) {
    put16(b, 18, static_cast<uint32_t>(s.w));
    put16(b, 20, static_cast<uint32_t>(s.h));
    put16(b, 22, 1);
    put16(b, 24, s.bpp);
  } else {
    put32(b, 18, static_cast<uint32_t>(s.w));
    put32(b, 22, static_cast<uint32_t>(s.h));
    put16(b, 26, 1);
    put16(b, 28, s.bpp);
    put32(b, 30, s.compression);
    put32(b, 46, s.colorsUsed);
  }
  for (size_t i = 0; i < s.masks.size(); ++i) {
    // A 40-byte header has no room for masks, so they follow it; larger headers hold them from
    // file offset 54, for example four masks of a 108-byte header at 54 to 66.
    if (s.headerSize == 40) {
      b.resize(b.size() + 4);
      put32(b, b.size() - 4, s.masks[i]);
    } else {
      put32(b, 54 + 4 * i, s.masks[i]);
    }
  }
  // Entries are stored blue, green, red, with a fourth zero byte except in a core header.
  for (const Rgba& c : s.palette) {
    b.insert(b.end(), {c.b, c.g, c.r});
    if (!core) b.push_back(0);
  }
  // The pixel data offset is the size so far; the file size at offset 2 is written last, once the
  // pixels are in.
  put32(b, 10, static_cast<uint32_t>(b.size()));
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  put32(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

// What pixels an RLE file skips decode to.
constexpr Rgba kClear = {0, 0, 0, 0};
// Entry 3 is 9, 9, 9, so it differs from each other entry.
const std::vector<Rgba> kPal = {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 255}};

struct MadeCase {
  friend void PrintTo(const MadeCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  BmpLayout layout;
  PixelFormat form;
  Picture want;
};

// Pixel bytes are blue, green, red, and rows are padded to 4 bytes, so a 2-pixel 24-bit row is 8
// bytes. In rle8_with_delta_and_early_end the bottom row gets a run of two index 1, then an
// absolute run 3, 2, 3 of which only two pixels fit the 4-pixel row. An end of line, a delta of 1
// right and 1 up, and one index 2 on the top row's second pixel follow; the end of bitmap leaves
// the rest clear.
const std::vector<MadeCase> kMadeCases = {
    {"top_down_24bit",
     {.w = 2, .h = -2, .pixels = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}},
     PixelFormat::RGBA,
     {2, 2, false, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}}},
    {"bottom_up_24bit",
     {.w = 2, .h = 2, .pixels = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}},
     PixelFormat::RGBA,
     {2, 2, false, {{0, 0, 255, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}}}},
    // Without bit fields 16 bits are 5-5-5 and the top bit is ignored.
    {"16bit_default_555",
     {.w = 2, .h = 1, .bpp = 16, .pixels = {0x00, 0xfc, 0x1f, 0x80}},
     PixelFormat::RGBA,
     {2, 1, false, {{255, 0, 0, 255}, {0, 0, 255, 255}}}},
    // A version 3 header followed by its three masks: 5-6-5.
    {"v3_16bit_fields_after_header",
     {.w = 2,
      .h = 1,
      .bpp = 16,
      .compression = 3,
      .masks = {0xf800, 0x07e0, 0x001f},
      .pixels = {0xe0, 0x07, 0x1f, 0xf8}},
     PixelFormat::RGBA,
     {2, 1, false, {{0, 255, 0, 255}, {255, 0, 255, 255}}}},
    // Without bit fields the fourth byte of a 32-bit pixel is not alpha.
    {"32bit_default_ignores_fourth_byte",
     {.w = 2, .h = 1, .bpp = 32, .pixels = {1, 2, 3, 0, 4, 5, 6, 77}},
     PixelFormat::RGBA,
     {2, 1, false, {{3, 2, 1, 255}, {6, 5, 4, 255}}}},
    {"v4_32bit_alpha_fields",
     {.headerSize = 108,
      .w = 2,
      .h = 1,
      .bpp = 32,
      .compression = 3,
      .masks = {0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff},
      .pixels = {128, 1, 2, 3, 0, 4, 5, 6}},
     PixelFormat::NRGBA,
     {2, 1, false, {{1, 2, 3, 128}, {4, 5, 6, 0}}}},
    // An alpha field that is zero everywhere marks an opaque image.
    {"v5_32bit_alpha_all_zero",
     {.headerSize = 124,
      .w = 2,
      .h = 1,
      .bpp = 32,
      .compression = 3,
      .masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000},
      .pixels = {1, 2, 3, 0, 4, 5, 6, 0}},
     PixelFormat::RGBA,
     {2, 1, false, {{3, 2, 1, 255}, {6, 5, 4, 255}}}},
    {"8bit_short_palette",
     {.w = 3,
      .h = 1,
      .bpp = 8,
      .palette = {kPal[0], kPal[1], kPal[2]},
      .colorsUsed = 3,
      .pixels = {2, 0, 1, 0}},
     PixelFormat::Paletted,
     {3, 1, false, {kPal[2], kPal[0], kPal[1]}}},
    {"core_1bit",
     {.headerSize = 12,
      .w = 3,
      .h = 2,
      .bpp = 1,
      .palette = {kPal[1], kPal[2]},
      .pixels = {0b10100000, 0, 0, 0, 0b01000000, 0, 0, 0}},
     PixelFormat::Paletted,
     {3, 2, false, {kPal[1], kPal[2], kPal[1], kPal[2], kPal[1], kPal[2]}}},
    {"4bit_odd_width",
     {.w = 3, .h = 1, .bpp = 4, .palette = kPal, .colorsUsed = 4, .pixels = {0x31, 0x20, 0, 0}},
     PixelFormat::Paletted,
     {3, 1, false, {kPal[3], kPal[1], kPal[2]}}},
    // clang-format off
    // RLE8: a run, an absolute run (padded), end of line, a delta, end of bitmap.
    // Skipped pixels are transparent.
    {"rle8_with_delta_and_early_end",
     {.w = 4, .h = 3, .bpp = 8, .compression = 1, .palette = kPal, .colorsUsed = 4,
      .pixels = {2, 1,  0, 3, 3, 2, 3, 0,  0, 0,  0, 2, 1, 1,  1, 2,  0, 1}},
     PixelFormat::Paletted,
     {4, 3, false, {kClear,  kPal[2], kClear,  kClear,
                    kClear,  kClear,  kClear,  kClear,
                    kPal[1], kPal[1], kPal[3], kPal[2]}}},
    // RLE4: a run alternates its two nibbles; an absolute run of three nibbles.
    {"rle4",
     {.w = 5, .h = 2, .bpp = 4, .compression = 2, .palette = kPal, .colorsUsed = 4,
      .pixels = {5, 0x12,  0, 0,  0, 3, 0x31, 0x20,  0, 0,  0, 1}},
     PixelFormat::Paletted,
     {5, 2, false, {kPal[3], kPal[1], kPal[2], kClear,  kClear,
                    kPal[1], kPal[2], kPal[1], kPal[2], kPal[1]}}},
    // clang-format on
};

class MadeBmpFiles : public ::testing::TestWithParam<MadeCase> {};

// Hand-made files cover the forms convert does not write, through the same full decode.
TEST_P(MadeBmpFiles, DecodeToTheirPixelsInTheStoredForm) {
  const MadeCase& c = GetParam();
  auto img = decodeImage(makeBmp(c.layout));
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, c.form);
  expectPixels(img.value(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Decode, MadeBmpFiles, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// decodeBmp itself keeps indices rather than colours: Pix holds 3, 0, 1 with the row's pad byte
// dropped, and the palette keeps all four entries in file order.
TEST(BmpPalette, KeepsIndicesAndEntriesInFileOrder) {
  auto img = decodeBmp(makeBmp(
      {.w = 3, .h = 1, .bpp = 8, .palette = kPal, .colorsUsed = 4, .pixels = {3, 0, 1, 0}}));
  ASSERT_TRUE(img.ok()) << img.error().text();
  ASSERT_EQ(img.value().Palette.size(), 4u);
  EXPECT_EQ(img.value().Palette[3].R, 9);
  EXPECT_EQ(img.value().Pix, (std::vector<uint8_t>{3, 0, 1}));
}

// A valid 2x2 8-bit file to break: headers 54 bytes, palette 4 entries, pixels at 70.
const BmpLayout kSmall = {
    .w = 2, .h = 2, .bpp = 8, .palette = kPal, .colorsUsed = 4, .pixels = {0, 1, 0, 0, 2, 3, 0, 0}};

// Takes the layout by value, so the shared kSmall stays whole.
std::vector<uint8_t> with(BmpLayout s, void (*edit)(BmpLayout&)) {
  edit(s);
  return makeBmp(s);
}

// patch32, patch16 and cut work on copies of kGood, each changing one field or the length.
std::vector<uint8_t> patch32(std::vector<uint8_t> b, size_t at, uint32_t v) {
  put32(b, at, v);
  return b;
}

std::vector<uint8_t> patch16(std::vector<uint8_t> b, size_t at, uint32_t v) {
  put16(b, at, v);
  return b;
}

std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t n) {
  b.resize(n);
  return b;
}

struct BadCase {
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<uint8_t> bmp;
  std::string error;
};

// 14 + 40 header bytes, then a 16-byte palette ending at 70, then 8 pixel bytes: 78 bytes in all.
const std::vector<uint8_t> kGood = makeBmp(kSmall);

// Patched offsets are 10 pixel offset, 14 header size, 18 width, 22 height, 26 planes, 28 bit
// count, 30 compression and 46 colours used. A cut at 60 falls in the palette, which spans 54 to
// 70. 100000 squared exceeds the 268435456-pixel limit, while 10000 squared passes it and fails on
// the missing data. A height of 0x80000000 is reported by its magnitude 2147483648. Colours used 2
// leaves indices 2 and 3 out of range.
const std::vector<BadCase> kBadCases = {
    {"cut_after_signature", cut(kGood, 10), "bmp: file truncated in the header"},
    {"cut_in_info_header", cut(kGood, 30), "bmp: file truncated in the header"},
    {"cut_in_palette", cut(kGood, 60), "bmp: file truncated before the pixel data"},
    {"cut_in_pixels", cut(kGood, kGood.size() - 3), "bmp: file truncated in the pixel data"},
    {"unknown_header_size", patch32(kGood, 14, 64), "bmp: unsupported header size 64"},
    {"huge_header_size", patch32(kGood, 14, 0xffffffff), "bmp: unsupported header size 4294967295"},
    {"no_planes", patch16(kGood, 26, 0), "bmp: invalid plane count 0"},
    {"zero_width", patch32(kGood, 18, 0), "bmp: invalid dimensions 0x2"},
    {"negative_width", patch32(kGood, 18, static_cast<uint32_t>(-3)),
     "bmp: invalid dimensions -3x2"},
    {"zero_height", patch32(kGood, 22, 0), "bmp: invalid dimensions 2x0"},
    {"absurd_dimensions", patch32(patch32(kGood, 18, 100000), 22, 100000),
     "bmp: image too large: 100000x100000 pixels (the limit is 268435456 pixels)"},
    {"most_negative_height", patch32(kGood, 22, 0x80000000),
     "bmp: image too large: 2x2147483648 pixels (the limit is 268435456 pixels)"},
    {"dimensions_beyond_the_data", patch32(patch32(kGood, 18, 10000), 22, 10000),
     "bmp: file truncated in the pixel data"},
    {"seven_bits_per_pixel", patch16(kGood, 28, 7),
     "bmp: unsupported 7 bits per pixel with compression 0"},
    {"embedded_jpeg", patch32(kGood, 30, 4), "bmp: unsupported compression 4"},
    {"rle8_with_4_bits", patch16(patch32(kGood, 30, 1), 28, 4),
     "bmp: unsupported 4 bits per pixel with compression 1"},
    {"pixel_offset_past_the_end", patch32(kGood, 10, 5000),
     "bmp: file truncated before the pixel data"},
    {"pixel_offset_in_the_headers", patch32(kGood, 10, 20),
     "bmp: pixel data offset 20 lies inside the headers"},
    {"no_room_for_the_palette", patch32(kGood, 10, 54), "bmp: palette missing"},
    {"index_outside_the_palette", patch32(kGood, 46, 2), "bmp: palette index out of range"},
    {"gapped_bit_field",
     with(kSmall,
          [](BmpLayout& s) {
            // The red mask 0xf0f00000 has a gap between its set bits.
            s = {.w = 1,
                 .h = 1,
                 .bpp = 32,
                 .compression = 3,
                 .masks = {0xf0f00000, 0xff00, 0xff},
                 .pixels = {0, 0, 0, 0}};
          }),
     "bmp: invalid bit field mask"},
    {"bit_field_wider_than_pixel",
     with(kSmall,
          [](BmpLayout& s) {
            // The red mask 0xf0000 reaches above the 16-bit pixel.
            s = {.w = 1,
                 .h = 1,
                 .bpp = 16,
                 .compression = 3,
                 .masks = {0xf0000, 0xff00, 0xff},
                 .pixels = {0, 0, 0, 0}};
          }),
     "bmp: invalid bit field mask"},
    {"no_colour_bit_fields",
     with(kSmall,
          [](BmpLayout& s) {
            s = {.w = 1,
                 .h = 1,
                 .bpp = 32,
                 .compression = 3,
                 .masks = {0, 0, 0},
                 .pixels = {0, 0, 0, 0}};
          }),
     "bmp: empty bit field masks"},
    {"cut_in_bit_fields",
     cut(with(
             kSmall,
             [](BmpLayout& s) {
               // A 40-byte header puts the three masks at 54 to 66, so cutting at 60 leaves only
               // part of them.
               s = {.w = 1, .h = 1, .bpp = 32, .compression = 3, .masks = {0xff0000, 0xff00, 0xff}};
             }),
         60),
     "bmp: file truncated in the bit fields"},
    {"rle_top_down",
     with(kSmall,
          [](BmpLayout& s) {
            // Compressed data with a negative height.
            s.h = -2;
            s.compression = 1;
            s.pixels = {0, 1};
          }),
     "bmp: compressed image stored top-down"},
    {"rle_without_end",
     with(kSmall,
          [](BmpLayout& s) {
            // A run and an end of line, but no end-of-bitmap marker.
            s.compression = 1;
            s.pixels = {2, 1, 0, 0};
          }),
     "bmp: file truncated in the compressed pixel data"},
    {"rle_absolute_run_past_the_end",
     with(kSmall,
          [](BmpLayout& s) {
            // An absolute run of 200 indices with only two bytes left.
            s.compression = 1;
            s.pixels = {0, 200, 1, 1};
          }),
     "bmp: file truncated in the compressed pixel data"},
    {"rle_index_outside_the_palette",
     with(kSmall,
          [](BmpLayout& s) {
            // A run of index 7 against a four-entry palette.
            s.compression = 1;
            s.pixels = {2, 7, 0, 1};
          }),
     "bmp: palette index out of range"},
};

class BadBmpFiles : public ::testing::TestWithParam<BadCase> {};

// Each case must fail with exactly the given message.
TEST_P(BadBmpFiles, AreRefusedWithAClearError) {
  const BadCase& c = GetParam();
  auto img = decodeImage(c.bmp);
  ASSERT_FALSE(img.ok());
  EXPECT_EQ(img.error().text(), c.error);
}

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(Decode, BadBmpFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks that kGood itself decodes, so each bad case fails for its own change. Rows are stored
// bottom first (0, 1, then 2, 3), giving 2, 3, 0, 1 top-down.
TEST(BmpGoodFile, DecodesBeforeItIsBroken) {
  auto img = decodeImage(kGood);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Pix, (std::vector<uint8_t>{2, 3, 0, 1}));
}


// Bit fields of unusual widths. The expected colours are worked out here in
// floating point from the field values: fields of up to 8 bits round to 8 bits
// (then widened by 0x101), images with a wider field keep 16 bits; colour is
// premultiplied by alpha in 16 bits.
struct FieldCase {
  // Name, pixel size in bits, and masks in R, G, B, A order, with alpha 0 when absent.
  const char* name;
  uint16_t bpp;
  std::vector<uint32_t> masks;  // R, G, B, A
};

// The names give the field widths; r10_g10_b10_a2 puts alpha in the top two bits, and r4_g4_b4_a4
// at the top of 16.
const std::vector<FieldCase> kFieldCases = {
    {"r11_g11_b10", 32, {0xffe00000, 0x001ffc00, 0x000003ff, 0}},
    {"r7_g18_b7", 32, {0xfe000000, 0x01ffff80, 0x0000007f, 0}},
    {"r6_g17_b5_a4", 32, {0xfc000000, 0x03fffe00, 0x000001f0, 0x0000000f}},
    {"r8_g12_b8_a4", 32, {0xff000000, 0x00fff000, 0x00000ff0, 0x0000000f}},
    {"r10_g10_b10_a2", 32, {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000}},
    {"r5_g6_b5", 16, {0xf800, 0x07e0, 0x001f, 0}},
    {"r4_g4_b4_a4", 16, {0x0f00, 0x00f0, 0x000f, 0xf000}},
};

class BitFieldWidths : public ::testing::TestWithParam<FieldCase> {};

TEST_P(BitFieldWidths, MatchPixelsScaledWithRounding) {
  const FieldCase& c = GetParam();
  const int w = 16, h = 3;
  const unsigned bytes = c.bpp / 8;
  // A 56-byte header holds four masks, and the negative height keeps pixel i at x = i % w, y = i /
  // w.
  BmpLayout layout{.headerSize = 56, .w = w, .h = -h, .bpp = c.bpp, .compression = 3,
                   .masks = c.masks};
  std::vector<uint32_t> values;
  uint32_t seed = 12345;
  for (int i = 0; i < w * h; ++i) {
    // A fixed linear congruential sequence keeps the pixels the same on each run; the first four
    // are forced to all zeros, all ones and the two alternating bit patterns.
    seed = seed * 1103515245u + 12345u;
    uint32_t v = seed ^ (seed >> 13);
    if (i < 4) v = i == 0 ? 0 : (i == 1 ? ~0u : (i == 2 ? 0x55555555u : 0xaaaaaaaau));
    // 16-bit pixels keep the low half, stored low byte first.
    if (bytes == 2) v &= 0xffff;
    values.push_back(v);
    for (unsigned k = 0; k < bytes; ++k) layout.pixels.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }

  // Any field over 8 bits makes the whole image 16-bit, so expectations scale to 65535 without
  // widening.
  bool wide = false;
  for (uint32_t m : c.masks) wide = wide || std::popcount(m) > 8;
  // An absent mask gives full scale, so a missing alpha means opaque. Otherwise the field is
  // shifted down and scaled with rounding: a 5-bit 16 gives round(16 * 255 / 31) = 132, widened to
  // 33924.
  auto field = [](uint32_t v, uint32_t mask, double top) -> double {
    if (mask == 0) return top;
    const double max = std::ldexp(1.0, std::popcount(mask)) - 1;
    return std::round(static_cast<double>((v & mask) >> std::countr_zero(mask)) * top / max);
  };
  auto img = decodeImage(makeBmp(layout));
  ASSERT_TRUE(img.ok()) << img.error().text();
  for (int i = 0; i < w * h; ++i) {
    const uint32_t v = values[static_cast<size_t>(i)];
    const double top = wide ? 65535 : 255;
    const double widen = wide ? 1 : 257;
    const double a = field(v, c.masks[3], top) * widen;
    // Colour is premultiplied and truncated: floor(channel * alpha / 65535) in 16 bits.
    auto channel = [&](int k) {
      return static_cast<uint16_t>(std::floor(field(v, c.masks[k], top) * widen * a / 65535));
    };
    // Premultiplied 16-bit values from the decoded image, matched exactly per pixel.
    const tracelib::RGBA64Color got = img.value().RGBA64At(i % w, i / w);
    SCOPED_TRACE("pixel " + std::to_string(i));
    EXPECT_EQ(got.R, channel(0));
    EXPECT_EQ(got.G, channel(1));
    EXPECT_EQ(got.B, channel(2));
    EXPECT_EQ(got.A, static_cast<uint16_t>(a));
  }
}

INSTANTIATE_TEST_SUITE_P(Decode, BitFieldWidths, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace imageio::decode_testing
