// GIF: files written by ImageMagick or by hand, decoded and compared pixel
// by pixel with ImageMagick's reading of their first frame.
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "imageio/decode.h"

namespace imageio::decode_testing {
namespace {

// One parameterised case: the colours drawn into the pattern and the convert arguments that write
// it. Every argument list must name o.gif, because the reference is read from that file. PrintTo
// makes gtest print the case by its name.
struct GifCase {
  friend void PrintTo(const GifCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<Rgba> colours;
  std::string convertArgs;
};

// The {0, 0, 0, 0} entry is fully transparent, so the cases using this list need the GIF's
// transparent colour.
const std::vector<Rgba> kWithClear = {
    {0, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 0}, {10, 200, 30, 255}, {255, 255, 255, 255}};

// In the last case, the escaped parentheses add a negated copy that ImageMagick writes as a second
// frame; only the first frame is compared.
const std::vector<GifCase> kGifCases = {
    {"sixteen_colours", kColours, "GIF:o.gif"},
    {"black_and_white", {{0, 0, 0, 255}, {255, 255, 255, 255}}, "GIF:o.gif"},
    {"transparent_colour", kWithClear, "GIF:o.gif"},
    {"interlaced", kColours, "-interlace GIF GIF:o.gif"},
    {"first_of_two_frames", kWithClear, "\\( +clone -negate \\) GIF:o.gif"},
};

class GifFiles : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifFiles, DecodeTheFirstFrameToTheReferencePixels) {
  const GifCase& c = GetParam();
  const TempDir dir;
  const auto file = convertPicture(dir, pattern(13, 7, c.colours), c.convertArgs);
  auto img = decodeImage(file);
  ASSERT_TRUE(img.ok()) << img.error().text();
  // Every case, including the transparent ones, must stay paletted and not be widened to RGBA.
  EXPECT_EQ(img.value().Format, tracelib::PixelFormat::Paletted);
  expectReferencePixels(dir, "o.gif", img.value());
}

INSTANTIATE_TEST_SUITE_P(Decode, GifFiles, ::testing::ValuesIn(kGifCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Appends the low 16 bits of v, low byte first, as GIF stores its sizes; higher bits are dropped,
// so 65535 gives ff ff.
void putLe16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// A GIF of the given screen with a black and white palette and `frames`
// frames of w x h pixels at (x, y), each pixel index 0 (black).
std::vector<uint8_t> handMadeGif(unsigned screenW, unsigned screenH, unsigned x, unsigned y,
                                 int frames) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  putLe16(b, screenW);
  putLe16(b, screenH);
  // The packed byte 0x80 sets the global-table flag with size field 0, which means 2 entries. The
  // background index and aspect bytes follow, then black 0,0,0 and white ff,ff,ff.
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff});  // 2-entry global table
  for (int i = 0; i < frames; ++i) {
    // 0x2c starts an image descriptor: left and top come from x and y, while width and height are
    // always 1 whatever the screen.
    b.push_back(0x2c);
    putLe16(b, x);
    putLe16(b, y);
    putLe16(b, 1);
    putLe16(b, 1);
    // No local table; LZW minimum code size 2: clear, index 0, end.
    b.insert(b.end(), {0x00, 0x02, 0x02, 0x44, 0x01, 0x00});
  }
  // With frames 0 the file is just header, screen, table and trailer, which is what the "no frame"
  // case needs.
  b.push_back(0x3b);
  return b;
}

TEST(GifFiles, AFrameSmallerThanTheScreenLeavesTheRestSeeThrough) {
  // A 3 x 2 screen with one 1 x 1 frame at (1, 1): that pixel is index 0 and opaque, and the other
  // five must have alpha 0.
  auto img = decodeImage(handMadeGif(3, 2, 1, 1, 1));
  ASSERT_TRUE(img.ok()) << img.error().text();
  ASSERT_EQ(img.value().Bounds.width(), 3);
  ASSERT_EQ(img.value().Bounds.height(), 2);
  for (int64_t y = 0; y < 2; ++y) {
    for (int64_t x = 0; x < 3; ++x) {
      const bool inFrame = x == 1 && y == 1;
      EXPECT_EQ(img.value().RGBA64At(x, y).A, inFrame ? 0xffff : 0) << x << "," << y;
    }
  }
}

TEST(GifFiles, DamagedOversizedOrEndlessFilesEndWithAClearErrorOrTheFirstFrame) {
  // The file is 35 bytes: 19 for header, screen and table, 15 for the frame and 1 for the trailer.
  // Its first 10 bytes end after the screen size. Dropping the last 4 leaves the sub-block length
  // without its data. 5000 frames make 75020 bytes.
  const auto one = handMadeGif(1, 1, 0, 0, 1);
  expectClearErrors({
      {"header only", std::vector<uint8_t>(one.begin(), one.begin() + 10), "gif: "},
      {"cut in the frame", std::vector<uint8_t>(one.begin(), one.end() - 4), "gif: "},
      {"no frame", handMadeGif(1, 1, 0, 0, 0), "gif: no image in the file"},
      {"frame outside the screen", handMadeGif(1, 1, 1, 0, 1), "gif: the first frame lies outside"},
      {"screen beyond the pixel limit", handMadeGif(65535, 65535, 0, 0, 1),
       "gif: image too large: 65535x65535"},
      {"five thousand frames", handMadeGif(1, 1, 0, 0, 5000), ""},
  });
}

}  // namespace
}  // namespace imageio::decode_testing
