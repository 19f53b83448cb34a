// WebP: files written by ImageMagick, lossy and lossless, with and without
// alpha, decoded and compared pixel by pixel with ImageMagick's reading of
// them (through the same library, so lossy files compare exactly too).
#include <string>
#include <vector>

#include "decode_test_util.h"
#include "imageio/decode.h"

namespace imageio::decode_testing {
namespace {

// One case: the colours of the 37x19 picture and convert's options for writing o.webp.
struct WebpCase {
  friend void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<Rgba> colours;
  std::string convertArgs;
};

const std::vector<Rgba> kSeeThrough = {
    {0, 0, 0, 255}, {255, 0, 0, 128}, {0, 0, 0, 0}, {10, 200, 30, 1}, {255, 255, 255, 255}};

// webp:exact keeps the colour under fully transparent pixels in the lossless file, and
// alpha-quality 100 keeps the lossy file's alpha lossless. The animation's first frame is
// compared.
const std::vector<WebpCase> kWebpCases = {
    {"lossless", kColours, "-define webp:lossless=true WEBP:o.webp"},
    {"lossless_alpha", kSeeThrough,
     "-define webp:lossless=true -define webp:exact=true WEBP:o.webp"},
    {"lossy", kColours, "-quality 60 WEBP:o.webp"},
    {"lossy_alpha", kSeeThrough, "-quality 60 -define webp:alpha-quality=100 WEBP:o.webp"},
    {"first_of_two_frames", kSeeThrough,
     "\\( +clone -negate \\) -define webp:lossless=true WEBP:o.webp"},
};

class WebpFiles : public ::testing::TestWithParam<WebpCase> {};

TEST_P(WebpFiles, DecodeToTheReferencePixels) {
  const WebpCase& c = GetParam();
  const TempDir dir;
  const auto file = convertPicture(dir, pattern(37, 19, c.colours), c.convertArgs);
  auto img = decodeImage(file);
  ASSERT_TRUE(img.ok()) << img.error().text();
  // Each form decodes as NRGBA, whether or not the file has alpha.
  EXPECT_EQ(img.value().Format, tracelib::PixelFormat::NRGBA);
  expectReferencePixels(dir, "o.webp", img.value());
}

INSTANTIATE_TEST_SUITE_P(Decode, WebpFiles, ::testing::ValuesIn(kWebpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebpFiles, DamagedOrOversizedFilesEndWithAClearError) {
  const TempDir dir;
  // A lossy still, a lossless still and a two-frame animation, to be cut short or decoded under a
  // small limit.
  const auto whole = convertPicture(dir, pattern(37, 19, kColours), "-quality 60 WEBP:o.webp");
  const auto still =
      convertPicture(dir, pattern(37, 19, kColours), "-define webp:lossless=true WEBP:o.webp");
  const auto moving =
      convertPicture(dir, pattern(37, 19, kColours), "\\( +clone -negate \\) WEBP:o.webp");
  // The first 12 bytes are only the RIFF header. A pixel limit of 100 is below 37 x 19 = 703, so
  // the still and the animation are both refused by size.
  expectClearErrors({
      {"header only", std::vector<uint8_t>(whole.begin(), whole.begin() + 12), "webp: "},
      {"lossy cut in half", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2),
       "webp: "},
      {"lossless cut in half",
       std::vector<uint8_t>(still.begin(), still.begin() + still.size() / 2), "webp: "},
      {"animation cut in half",
       std::vector<uint8_t>(moving.begin(), moving.begin() + moving.size() / 2), "webp: "},
      {"beyond the pixel limit", whole, "webp: image too large: 37x19", 100},
      {"animation beyond the pixel limit", moving, "webp: image too large: 37x19", 100},
  });
}

}  // namespace
}  // namespace imageio::decode_testing
