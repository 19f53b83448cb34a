// JPEG: files written by ImageMagick, decoded and compared pixel by pixel
// with djpeg's output at the same (default) settings; the EXIF orientation.
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "imageio/decode.h"

namespace imageio::decode_testing {
namespace {

// Flat 8x8 blocks, so that even the CMYK round trip stays near the colours.
Picture blocks(int w, int h, const std::vector<Rgba>& colours, bool gray = false) {
  // Pixels are appended row by row. Each 8 x 8 block, aligned with JPEG's block grid, takes one
  // colour. For example, pixel (17, 9) is in block column 2 and row 1, so it gets index 2*3 + 1*7
  // = 13, taken modulo the colour count.
  Picture pic{w, h, gray, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      pic.px.push_back(colours[static_cast<size_t>(x / 8 * 3 + y / 8 * 7) % colours.size()]);
    }
  }
  return pic;
}

// djpeg's pixels of the file (PGM or PPM), read by our own PNM reader.
tracelib::Image reference(const TempDir& dir, const std::string& file) {
  // djpeg -pnm writes PGM for grey files and PPM for colour. The command runs in dir, so both file
  // names are relative to it, and an exit status of 0 means it succeeded.
  const std::string cmd = "djpeg -pnm " + file + " > ref.pnm";
  EXPECT_EQ(curvelle::testing::runHostShell(dir.path(), cmd), 0) << cmd;
  auto img = decodePnm(readFile(dir.path() / "ref.pnm"));
  EXPECT_TRUE(img.ok());
  // The EXPECTs above record a failure but do not return, so an empty Image stands in when the
  // reference could not be read.
  return img.ok() ? std::move(img).value() : tracelib::Image{};
}

// ASSERT inside this void helper returns only from the helper, so comparison stops at the first
// differing pixel instead of reporting every one.
void expectSamePixels(const tracelib::Image& got, const tracelib::Image& want) {
  ASSERT_EQ(got.Bounds.width(), want.Bounds.width());
  ASSERT_EQ(got.Bounds.height(), want.Bounds.height());
  for (int64_t y = 0; y < got.Bounds.height(); ++y) {
    for (int64_t x = 0; x < got.Bounds.width(); ++x) {
      ASSERT_EQ(show(got.RGBA64At(x, y)), show(want.RGBA64At(x, y))) << "pixel " << x << "," << y;
    }
  }
}

// form is the pixel format the decoder must report; halvedChroma cases are skipped under Windows.
struct JpegCase {
  friend void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::string convertArgs;
  bool gray;
  tracelib::PixelFormat form;
  bool halvedChroma;  // colour with chroma subsampled 2x2 (ImageMagick's default below quality 90)
};

const std::vector<JpegCase> kJpegCases = {
    {"baseline_ycbcr_420", "-quality 85 JPEG:o.jpg", false, tracelib::PixelFormat::RGBA, true},
    {"baseline_ycbcr_444", "-quality 95 -sampling-factor 1x1 JPEG:o.jpg", false,
     tracelib::PixelFormat::RGBA, false},
    {"progressive_ycbcr", "-quality 80 -interlace Plane JPEG:o.jpg", false,
     tracelib::PixelFormat::RGBA, true},
    {"baseline_grey", "-quality 90 JPEG:o.jpg", true, tracelib::PixelFormat::Gray, false},
    {"progressive_grey", "-interlace Plane JPEG:o.jpg", true, tracelib::PixelFormat::Gray, false},
    {"restart_markers", "-define jpeg:restart-interval=1 JPEG:o.jpg", false,
     tracelib::PixelFormat::RGBA, false},
};

class JpegFiles : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegFiles, DecodeToDjpegsPixels) {
  const JpegCase& c = GetParam();
#ifdef _WIN32
  // Wine's libjpeg widens halved chroma by another filter than djpeg's: the
  // Windows build's pixels are compared with the Linux build's, within a
  // measured tolerance, by same_pixels_test.py instead.
  if (c.halvedChroma) GTEST_SKIP() << "halved chroma is widened differently under Wine";
#endif
  const TempDir dir;
  // 37 x 21 is not a multiple of 8 or 16, so the right and bottom edges fall in partial blocks.
  const auto file = convertPicture(dir, blocks(37, 21, kColours, c.gray), c.convertArgs);
  auto img = decodeImage(file);
  ASSERT_TRUE(img.ok()) << img.error().text();
  EXPECT_EQ(img.value().Format, c.form);
  expectSamePixels(img.value(), reference(dir, "o.jpg"));
}

INSTANTIATE_TEST_SUITE_P(Decode, JpegFiles, ::testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// djpeg writes no RGB from CMYK: the colours must come back near the picture's.
TEST(JpegFiles, CmykComesBackNearItsColours) {
  const TempDir dir;
  const Picture pic = blocks(32, 16, kColours);
  const auto file = convertPicture(dir, pic, "-colorspace CMYK -quality 100 JPEG:o.jpg");
  auto img = decodeImage(file);
  ASSERT_TRUE(img.ok()) << img.error().text();
  for (int y = 0; y < pic.h; ++y) {
    for (int x = 0; x < pic.w; ++x) {
      const auto got = img.value().RGBA64At(x, y);
      const auto want = premultiplied(pic.at(x, y));
      EXPECT_NEAR(got.R >> 8, want.R >> 8, 12) << x << "," << y;
      EXPECT_NEAR(got.G >> 8, want.G >> 8, 12) << x << "," << y;
      EXPECT_NEAR(got.B >> 8, want.B >> 8, 12) << x << "," << y;
    }
  }
}

// An APP1 block with the orientation tag alone, in big- or little-endian order.
std::vector<uint8_t> exifSegment(int orientation, bool bigEndian) {
  // Both byte orders hold the same TIFF structure: the IFD at offset 8, one entry with tag 0x0112,
  // type 3 (SHORT) and count 1, and the value in the first two bytes of its four-byte field. The
  // value is followed by a zero next-IFD offset.
  std::vector<uint8_t> tiff =
      bigEndian ? std::vector<uint8_t>{'M',  'M',  0, 42, 0,
                                       0,    0,    8, 0,  1,
                                       0x01, 0x12, 0, 3,  0,
                                       0,    0,    1, 0,  static_cast<uint8_t>(orientation),
                                       0,    0,    0, 0,  0,
                                       0,    0,    0}
                : std::vector<uint8_t>{'I',
                                       'I',
                                       42,
                                       0,
                                       8,
                                       0,
                                       0,
                                       0,
                                       1,
                                       0,
                                       0x12,
                                       0x01,
                                       3,
                                       0,
                                       1,
                                       0,
                                       0,
                                       0,
                                       static_cast<uint8_t>(orientation),
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0,
                                       0};
  // The APP1 marker ff e1, two length bytes filled in below, and the "Exif" identifier with its
  // two zero bytes.
  std::vector<uint8_t> seg = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  seg.insert(seg.end(), tiff.begin(), tiff.end());
  // A JPEG segment length counts itself but not the marker: 10 + 28 = 38 bytes, minus 2, gives 36,
  // stored big-endian.
  const size_t len = seg.size() - 2;
  seg[2] = static_cast<uint8_t>(len >> 8);
  seg[3] = static_cast<uint8_t>(len);
  return seg;
}

// Where the stored pixel (x, y) of a w x h image is shown, for each orientation.
struct Shown {
  int64_t x, y;
};
// Orientations 5 to 8 swap the axes, so the shown x runs over 0..h-1. For orientation 6, stored
// (0, 0) shows at (h-1, 0): the top-left goes to the top-right, a quarter turn clockwise.
// Orientation 1 and any value outside 2..8 leave pixels in place.
Shown shownAt(int orientation, int64_t x, int64_t y, int64_t w, int64_t h) {
  switch (orientation) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {h - 1 - y, x};
    case 7:
      return {h - 1 - y, w - 1 - x};
    case 8:
      return {y, w - 1 - x};
    default:
      return {x, y};
  }
}

TEST(JpegOrientation, EachOfTheEightOrientationsTurnsThePictureUpright) {
  const TempDir dir;
  const std::vector<uint8_t> plain =
      convertPicture(dir, blocks(24, 16, kColours), "-quality 100 JPEG:o.jpg");
  // The file without EXIF gives the stored pixels that every orientation is checked against.
  auto stored = decodeImage(plain);
  ASSERT_TRUE(stored.ok());
  const tracelib::Image& s = stored.value();
  const int64_t w = s.Bounds.width(), h = s.Bounds.height();
  for (bool big : {true, false}) {
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE("orientation " + std::to_string(o) + (big ? " MM" : " II"));
      // The segment goes right after the two-byte SOI marker and before the rest of the file.
      std::vector<uint8_t> file(plain.begin(), plain.begin() + 2);
      const auto seg = exifSegment(o, big);
      file.insert(file.end(), seg.begin(), seg.end());
      file.insert(file.end(), plain.begin() + 2, plain.end());
      uint64_t gateW = 0, gateH = 0;
      // The callback records the size the decoder reports before decoding the pixels. That size
      // must already be upright. Returning a default Status lets the decode go on.
      auto img = decodeImage(file, kMaxDecodedPixels, [&](const DecodeSize& size) {
        gateW = size.width;
        gateH = size.height;
        return tracelib::Status{};
      });
      ASSERT_TRUE(img.ok()) << img.error().text();
      // 24 x 16 stored becomes 16 x 24 for orientations 5 to 8.
      const bool swap = o >= 5;
      ASSERT_EQ(img.value().Bounds.width(), swap ? h : w);
      ASSERT_EQ(img.value().Bounds.height(), swap ? w : h);
      EXPECT_EQ(gateW, static_cast<uint64_t>(swap ? h : w));
      EXPECT_EQ(gateH, static_cast<uint64_t>(swap ? w : h));
      for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
          const Shown p = shownAt(o, x, y, w, h);
          // The same decoder reads the same scan data, so exact equality is expected and no
          // tolerance is allowed.
          ASSERT_EQ(show(img.value().RGBA64At(p.x, p.y)), show(s.RGBA64At(x, y))) << x << "," << y;
        }
      }
    }
  }
}

TEST(JpegFiles, DamagedOrOversizedFilesGiveAClearError) {
  const TempDir dir;
  const auto whole = convertPicture(dir, blocks(64, 64, kColours), "-quality 90 JPEG:o.jpg");
  // The frame header (SOF0) holds the height and width.
  size_t sof = 2;
  while (sof + 9 < whole.size() && !(whole[sof] == 0xff && whole[sof + 1] == 0xc0)) ++sof;
  ASSERT_LT(sof + 9, whole.size());
  std::vector<uint8_t> claiming = whole;  // 4000 x 4000 in a few KiB
  // 0x0fa0 = 4000, written to both height and width; below, 0xea60 = 60000.
  for (size_t k : {sof + 5, sof + 7}) claiming[k] = 0x0f;
  for (size_t k : {sof + 6, sof + 8}) claiming[k] = 0xa0;
  std::vector<uint8_t> huge = whole;
  for (size_t k : {sof + 5, sof + 7}) huge[k] = 0xea;  // 60000 x 60000
  for (size_t k : {sof + 6, sof + 8}) huge[k] = 0x60;
  // cut keeps the first half of the file. headerOnly stops just before the frame header.
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + static_cast<long>(sof));
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string error;
  };
  for (const Bad& c :
       {Bad{"cut in its scan", cut, "jpeg: "}, Bad{"no frame header", headerOnly, "jpeg: "},
        Bad{"4000 x 4000 declared", claiming,
            "jpeg: file truncated: 4000x4000 pixels need more than"},
        Bad{"60000 x 60000 declared", huge, "jpeg: image too large: 60000x60000"}}) {
    SCOPED_TRACE(c.name);
    bool gated = false;
    auto img = decodeImage(c.bytes, kMaxDecodedPixels, [&](const DecodeSize&) {
      gated = true;
      return tracelib::Status{};
    });
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error().text().rfind(c.error, 0), 0u) << img.error().text();
    // Only cut is exempt: the others must fail before the size gate runs, and they differ in size
    // from cut because they are the whole file or end before SOF0.
    if (c.bytes.size() != cut.size()) {
      EXPECT_FALSE(gated);
    }
  }
}

}  // namespace
}  // namespace imageio::decode_testing
