// PBM, PGM and PPM: files written by ImageMagick or by hand, decoded and
// compared pixel by pixel with ImageMagick's own reading of the same file.
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "imageio/decode.h"

namespace imageio::decode_testing {
namespace {

// Copies the string byte for byte, so cases built with an explicit length keep their zero bytes.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// One decode case: either convert's options for writing the test picture or the file's own text,
// plus the pixel format the decoder must return. PrintTo makes gtest show the case by its name.
struct PnmCase {
  friend void PrintTo(const PnmCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  // convert's options and output for the test picture; empty: `text` is the file.
  std::string convertArgs;
  std::string text;
  tracelib::PixelFormat form;
};

// Six grey levels: both extremes, their neighbours 1 and 254, and two middle values.
const std::vector<Rgba> kGreys = {{0, 0, 0, 255},       {255, 255, 255, 255}, {1, 1, 1, 255},
                                  {128, 128, 128, 255}, {254, 254, 254, 255}, {77, 77, 77, 255}};
// PBM holds one bit a pixel, so its source picture uses only black and white.
const std::vector<Rgba> kBlackWhite = {{0, 0, 0, 255}, {255, 255, 255, 255}};

// In plain PBM each digit is one pixel even when digits run together, so the 4x2 case reads 0110
// and then 1001. Raw samples take two big-endian bytes when the maximum exceeds 255, so the
// maximum-300 file holds 0, 300, 150 and 1, while the maximum-100 file holds one byte each: 0, 1
// and 100.
const std::vector<PnmCase> kPnmCases = {
    {"raw_pbm", "PBM:o.pbm", "", tracelib::PixelFormat::Gray},
    {"plain_pbm", "-compress none PBM:o.pbm", "", tracelib::PixelFormat::Gray},
    {"raw_pgm_8_bit", "-depth 8 PGM:o.pgm", "", tracelib::PixelFormat::Gray},
    {"plain_pgm_8_bit", "-compress none -depth 8 PGM:o.pgm", "", tracelib::PixelFormat::Gray},
    {"raw_pgm_16_bit", "-depth 16 PGM:o.pgm", "", tracelib::PixelFormat::Gray16},
    {"raw_ppm_8_bit", "-depth 8 PPM:o.ppm", "", tracelib::PixelFormat::RGBA},
    {"plain_ppm_8_bit", "-compress none -depth 8 PPM:o.ppm", "", tracelib::PixelFormat::RGBA},
    {"raw_ppm_16_bit", "-depth 16 PPM:o.ppm", "", tracelib::PixelFormat::RGBA64},
    {"plain_ppm_16_bit", "-compress none -depth 16 PPM:o.ppm", "", tracelib::PixelFormat::RGBA64},
    // Comments anywhere in the header, pixels without separators, odd maxima.
    {"plain_pbm_digits_run_together", "", "P1\n# a comment\n4 2\n0110\n10 0 1",
     tracelib::PixelFormat::Gray},
    {"plain_pgm_maximum_1000", "", "P2 3 2 #c\n1000\n0 1 999\n1000 500 333\n",
     tracelib::PixelFormat::Gray16},
    {"plain_ppm_maximum_15", "", "P3\n2 1\n15\n0 7 15  15 1 2\n", tracelib::PixelFormat::RGBA},
    {"raw_pgm_maximum_300", "", std::string("P5\n2 2\n300\n\x00\x00\x01\x2c\x00\x96\x00\x01", 20),
     tracelib::PixelFormat::Gray16},
    {"raw_pgm_maximum_100", "", std::string("P5 3 1 100\n\x00\x01\x64", 14),
     tracelib::PixelFormat::Gray16},
};

class PnmFiles : public ::testing::TestWithParam<PnmCase> {};

// Either writes the hand-made text as o.pnm or has convert make the file. It then decodes the file
// and checks the format and every pixel against ImageMagick's reading of that file in the same
// directory.
TEST_P(PnmFiles, DecodeToTheReferencePixelsInTheirExactForm) {
  const PnmCase& c = GetParam();
  const TempDir dir;
  std::vector<uint8_t> file;
  std::string name = "o.pnm";
  if (c.convertArgs.empty()) {
    file = bytesOf(c.text);
    writeFile(dir.path() / name, file);
  } else {
    // The output format is taken from the options: PBM gets black and white, PGM the greys,
    // anything else the sixteen colours. The grey flag makes the source a one-channel picture.
    const bool bitmap = c.convertArgs.find("PBM") != std::string::npos;
    const bool grey = bitmap || c.convertArgs.find("PGM") != std::string::npos;
    // With the two bitmap colours, the pattern's index (3x + 7y) mod 2 reduces to (x + y) mod 2, a
    // checkerboard.
    file = convertPicture(dir,
                          pattern(11, 5,
                                  bitmap ? kBlackWhite
                                  : grey ? kGreys
                                         : kColours,
                                  grey),
                          c.convertArgs);
    // The name is whatever follows the last colon ("PBM:o.pbm" gives o.pbm), so the reference
    // reading opens the file convert wrote.
    name = c.convertArgs.substr(c.convertArgs.rfind(':') + 1);
  }
  ASSERT_TRUE(isKnownFormat(file));
  auto img = decodeImage(file);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, c.form);
  expectReferencePixels(dir, name, img.value());
}

INSTANTIATE_TEST_SUITE_P(Decode, PnmFiles, ::testing::ValuesIn(kPnmCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadPnm {
  const char* name;
  std::string bytes;
  std::string error;  // the start of the error text
};

TEST(PnmFiles, DamagedOrOversizedFilesAreRefusedBeforeTheirPixelsAreAllocated) {
  // 4294967296 is 2^32. The raw RGB file needs 2x2x3 = 12 bytes and has 11, and the 16-bit grey
  // file needs 2x1x2 = 4 and has 3. The last case holds exactly six samples and no trailing
  // whitespace, and it must still decode.
  const BadPnm cases[] = {
      {"no size", "P5\n", "pnm: invalid or missing width and height"},
      {"zero width", "P5 0 4 255\n", "pnm: invalid dimensions 0x4"},
      {"side beyond 32 bits", "P4 4294967296 1\n", "pnm: invalid or missing width"},
      {"maximum 0", "P2 1 1 0\n0", "pnm: invalid maximum sample value"},
      {"maximum 65536", "P2 1 1 65536\n0", "pnm: invalid maximum sample value"},
      {"no whitespace after the header", "P5 1 1 255", "pnm: file truncated in the header"},
      {"beyond the pixel limit", "P4 65536 65536\n", "pnm: image too large: 65536x65536"},
      {"raw data cut short", "P6 2 2 255\n" + std::string(11, 'x'),
       "pnm: file truncated in the pixel data"},
      {"16-bit data cut short", "P5 2 1 65535\n" + std::string(3, 'x'),
       "pnm: file truncated in the pixel data"},
      {"sample above the maximum", std::string("P5 1 1 7\n\x08", 10),
       "pnm: sample above the maximum value"},
      {"plain sample above the maximum", "P2 2 1 7\n1 8", "pnm: file truncated or damaged"},
      {"plain bitmap with a 2", "P1 2 1\n1 2 ", "pnm: file truncated or damaged"},
      {"plain data of the least length", "P3 2 1 255\n1 2 3 4 5 6", ""},
  };
  for (const BadPnm& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t gated = 0;
    // The gate grants every ask and counts them, which shows whether a case got as far as
    // allocating.
    auto img = decodePnm(bytesOf(c.bytes), kMaxDecodedPixels, [&](const DecodeSize&) {
      ++gated;
      return tracelib::Status{};
    });
    if (c.error.empty()) {
      EXPECT_TRUE(img.ok());
      continue;
    }
    ASSERT_FALSE(img.ok());
    // rfind from position 0 returns 0 only when the error text begins with the expected prefix.
    EXPECT_EQ(img.error().text().rfind(c.error, 0), 0u) << img.error().text();
    // Header faults and short files never reach the allocation.
    if (c.error.find("damaged") == std::string::npos &&
        c.error.find("above the maximum") == std::string::npos) {
      // Both truncated-pixel-data cases land here, so a raw file's length must be checked against
      // its size before the gate is asked. Damaged plain text and samples above the maximum show
      // up only while pixels are read.
      EXPECT_EQ(gated, 0u);
    }
  }
}

}  // namespace
}  // namespace imageio::decode_testing
