// TIFF: files written by ImageMagick in each stored form and compression,
// decoded and compared pixel by pixel with ImageMagick's reading of their
// first page; damaged and oversized files end with a clear error.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "imageio/decode.h"

namespace imageio::decode_testing {
namespace {

using tracelib::PixelFormat;

// One decode case: the source picture, convert's options for writing it as o.tif, and the pixel
// format the decoder must return. PrintTo shows the case by its name.
struct TiffCase {
  friend void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  Picture picture;
  std::string convertArgs;
  PixelFormat form;  // decoded form: exact levels for bilevel and grey
};

const std::vector<Rgba> kBlackWhite = {{0, 0, 0, 255}, {255, 255, 255, 255}};
const std::vector<Rgba> kGreys = {{0, 0, 0, 255},       {255, 255, 255, 255}, {1, 1, 1, 255},
                                  {128, 128, 128, 255}, {254, 254, 254, 255}, {77, 77, 77, 255}};
// Alpha at 255, 128, 0 and 1, so straight and premultiplied colour are checked at their extremes.
const std::vector<Rgba> kSeeThrough = {
    {0, 0, 0, 255}, {255, 0, 0, 128}, {0, 0, 0, 0}, {10, 200, 30, 1}, {255, 255, 255, 255}};

// 37 is not a multiple of 8, so every bilevel row ends partway into its fifth byte.
Picture bilevel() { return pattern(37, 9, kBlackWhite, true); }
Picture greys() { return pattern(19, 7, kGreys, true); }

// Tiled cases use 16x16 tiles, so a 33x20 picture needs 3x2 tiles reaching 48x32, which overhang
// its right and bottom edges. first_of_two_pages appends a negated copy as a second page, and that
// page must be ignored.
const std::vector<TiffCase> kTiffCases = {
    {"bilevel_uncompressed", bilevel(), "-type Bilevel -compress None TIFF:o.tif",
     PixelFormat::Gray},
    {"bilevel_packbits", bilevel(), "-type Bilevel -compress RLE TIFF:o.tif", PixelFormat::Gray},
    {"bilevel_group3", bilevel(), "-type Bilevel -compress Fax TIFF:o.tif", PixelFormat::Gray},
    {"bilevel_group4", bilevel(), "-type Bilevel -compress Group4 TIFF:o.tif", PixelFormat::Gray},
    {"bilevel_lzw", bilevel(), "-type Bilevel -compress LZW TIFF:o.tif", PixelFormat::Gray},
    {"bilevel_deflate", bilevel(), "-type Bilevel -compress Zip TIFF:o.tif", PixelFormat::Gray},
    {"bilevel_min_is_white", bilevel(),
     "-type Bilevel -define quantum:polarity=min-is-white -compress None TIFF:o.tif",
     PixelFormat::Gray},
    {"bilevel_tiled", bilevel(),
     "-type Bilevel -define tiff:tile-geometry=16x16 -compress Group4 TIFF:o.tif",
     PixelFormat::Gray},
    {"grey_8_bit", greys(), "-depth 8 -type Grayscale -compress LZW TIFF:o.tif", PixelFormat::Gray},
    {"grey_16_bit", greys(), "-depth 16 -type Grayscale -compress Zip TIFF:o.tif",
     PixelFormat::Gray16},
    {"grey_16_bit_tiled", greys(),
     "-depth 16 -type Grayscale -define tiff:tile-geometry=16x16 TIFF:o.tif", PixelFormat::Gray16},
    {"palette", pattern(13, 7, kColours), "-type Palette -compress LZW TIFF:o.tif",
     PixelFormat::Paletted},
    {"rgb", pattern(13, 7, kColours), "-type TrueColor -compress LZW TIFF:o.tif",
     PixelFormat::RGBA},
    {"rgb_tiled", pattern(33, 20, kColours),
     "-type TrueColor -define tiff:tile-geometry=16x16 -compress Zip TIFF:o.tif",
     PixelFormat::RGBA},
    {"rgba", pattern(13, 7, kSeeThrough), "-type TrueColorAlpha -compress None TIFF:o.tif",
     PixelFormat::NRGBA},
    {"rgba_16_bit", pattern(13, 7, kSeeThrough),
     "-depth 16 -type TrueColorAlpha -compress Zip TIFF:o.tif", PixelFormat::RGBA64},
    {"rgb_separate_planes", pattern(13, 7, kColours),
     "-type TrueColor -interlace Plane -compress None TIFF:o.tif", PixelFormat::RGBA},
    {"first_of_two_pages", pattern(13, 7, kColours),
     "\\( +clone -negate \\) -type TrueColor TIFF:o.tif", PixelFormat::RGBA},
};

class TiffFiles : public ::testing::TestWithParam<TiffCase> {};

// Only the first page is compared, because the reference reading takes frame 0.
TEST_P(TiffFiles, DecodeTheFirstPageToTheReferencePixels) {
  const TiffCase& c = GetParam();
  const TempDir dir;
  const auto file = convertPicture(dir, c.picture, c.convertArgs);
  auto img = decodeImage(file);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, c.form);
  expectReferencePixels(dir, "o.tif", img.value());
}

INSTANTIATE_TEST_SUITE_P(Decode, TiffFiles, ::testing::ValuesIn(kTiffCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file holds three pages: the picture, a negated copy, and a flipped copy of that copy. The
// gate grants every ask and records the page count it is given.
TEST(TiffFiles, TheGateLearnsThePageCountBeforeThePixels) {
  const TempDir dir;
  const auto file =
      convertPicture(dir, bilevel(), "\\( +clone -negate \\) \\( +clone -flip \\) TIFF:o.tif");
  uint64_t pages = 0;
  auto img = decodeImage(file, kMaxDecodedPixels, [&](const DecodeSize& size) {
    pages = size.pages;
    return tracelib::Status{};
  });
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(pages, 3u);
}

// Low byte first, as a file marked II requires.
void putLe16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void putLe32(std::vector<uint8_t>& b, uint32_t v) {
  putLe16(b, v & 0xffff);
  putLe16(b, v >> 16);
}

// A little-endian bilevel TIFF of w x h pixels with one strip per
// `rowsPerStrip` rows, each claiming `stripBytes` bytes at offset 8 (where
// the pixels would start), whatever the file holds. Without tables, the
// directory points at strip tables past the end of the file.
std::vector<uint8_t> handMadeTiff(uint32_t w, uint32_t h, uint32_t rowsPerStrip,
                                  uint32_t stripBytes, bool tables = true) {
  // Rounds up: 16 rows at 8 per strip give 2 strips, and 16 rows at 16 give 1.
  const uint32_t strips = (h + rowsPerStrip - 1) / rowsPerStrip;
  // II marks little-endian byte order, and 42 is the TIFF magic number.
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  const uint32_t data = 8;
  const uint32_t pixels = 16;  // a few bytes of pixels
  // The directory follows the 16 zeroed pixel bytes, at offset 24.
  const uint32_t ifd = data + pixels;
  putLe32(b, ifd);
  b.resize(data + pixels, 0);
  const uint16_t entries = 9;
  // 24 + 2 for the entry count + 9 x 12 + 4 for the next-directory offset = 138.
  const uint32_t arrays = ifd + 2 + entries * 12 + 4;
  // A single strip's offset and byte count fit in their entries' 4-byte value fields, so no tables
  // are needed.
  const bool inlineArrays = strips == 1;
  putLe16(b, entries);
  auto entry = [&b](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    putLe16(b, tag);
    putLe16(b, type);
    putLe32(b, count);
    putLe32(b, value);
  };
  // Tags in ascending order: width, length, 1 bit per sample, no compression, BlackIsZero, strip
  // offsets, one sample per pixel, rows per strip, strip byte counts.
  entry(256, 4, 1, w);
  entry(257, 4, 1, h);
  entry(258, 3, 1, 1);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 1);
  entry(273, 4, strips, inlineArrays ? data : arrays);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, rowsPerStrip);
  // The byte-count table sits right after the offset table, at 4 bytes a strip.
  entry(279, 4, strips, inlineArrays ? stripBytes : arrays + 4 * strips);
  // A next-directory offset of 0 makes this the only page.
  putLe32(b, 0);
  // Every strip points at the same bytes at offset 8, so many strips all overlap.
  if (!inlineArrays && tables) {
    for (uint32_t i = 0; i < strips; ++i) putLe32(b, data);
    for (uint32_t i = 0; i < strips; ++i) putLe32(b, stripBytes);
  }
  return b;
}

// An RGB file of 16 x 16 tiles by ImageMagick whose tiles then claim to be
// two billion rows tall.
std::vector<uint8_t> tallTiles(const TempDir& dir) {
  auto b = convertPicture(dir, pattern(33, 20, kColours),
                          "-type TrueColor -define tiff:tile-geometry=16x16 TIFF:o.tif");
  // The little-endian TileLength entry as ImageMagick writes it: tag 323, type SHORT, count 1.
  const std::vector<uint8_t> tileLength = {0x43, 0x01, 3, 0, 1, 0, 0, 0};
  auto at = std::search(b.begin(), b.end(), tileLength.begin(), tileLength.end());
  // Without a match, the file is returned unchanged.
  if (at == b.end()) return b;
  // Changing the type to LONG lets the value use all 32 bits.
  at[2] = 4;  // LONG
  const uint8_t rows[] = {0xf0, 0xff, 0xff, 0x7f};
  // The value field starts 8 bytes into the entry, after the tag, type and count. These bytes give
  // 0x7ffffff0, that is 2147483632 rows.
  std::copy(std::begin(rows), std::end(rows), at + 8);
  return b;
}

TEST(TiffFiles, DamagedOversizedOrHostileFilesEndWithAClearError) {
  const TempDir dir;
  // 8 columns at one bit make one byte a row, so 16 rows fill exactly the 16 pixel bytes as one
  // strip.
  const auto fine = handMadeTiff(8, 16, 16, 16);
  // The directory spans offsets 24 to 138, so a cut at 40 falls inside it. Two strips of 1000
  // bytes run past the end. 100000 one-byte strips overlap, yet they must decode, while without
  // tables their offsets point past the end.
  expectClearErrors({
      {"the hand-made file itself", fine, ""},
      {"header only", std::vector<uint8_t>(fine.begin(), fine.begin() + 8),
       "tiff: file truncated before the first page"},
      {"a page without tags",
       {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0},
       "tiff: the first page has no tags"},
      {"cut in the directory", std::vector<uint8_t>(fine.begin(), fine.begin() + 40), "tiff: "},
      {"strips beyond the end", handMadeTiff(8, 16, 8, 1000), "tiff: file truncated: strip 0"},
      {"far larger than the data", handMadeTiff(60000, 60000, 60000, 16),
       "tiff: image too large: 60000x60000"},
      {"thousands of overlapping strips", handMadeTiff(8, 100000, 1, 1), ""},
      {"strip tables past the end", handMadeTiff(8, 100000, 1, 1, false), "tiff: "},
      {"two hundred million strips", handMadeTiff(1, 200000000, 1, 1, false), "tiff: "},
      {"zero width", handMadeTiff(0, 16, 16, 16), "tiff: "},
      {"tiles two billion rows tall", tallTiles(dir), "tiff: "},
  });
}

}  // namespace
}  // namespace imageio::decode_testing
