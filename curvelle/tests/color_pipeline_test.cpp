// Colour mode from image file to layered document, checked by rendering the
// document and comparing it with the source picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "color_layers.h"
#include "color_test_support.h"
#include "imageio/decode.h"
#include "options.h"
#include "run_program.h"
#include "shell_output.h"
#include "tracelib/trace.h"

namespace curvelle {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::ScratchDir;
using testing::shellOutput;

tracelib::Status colourMode(
    const fs::path& input, const fs::path& output, const Options& options = [] {
      Options o;
      o.color = true;
      return o;
    }()) {
  const std::string bytes = readFile(input);
  auto image = imageio::decodeImage(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!image) return image.error();
  return processColor(image.value(), output.string(), tracelib::DefaultConfig(), input.string(),
                      options);
}

// A flat-colour picture without anti-aliasing: two saturated shapes, a black
// bar, a light patch and a near-white corner, whose cluster takes the white
// ground.
const char* kDrawing =
    "-size 192x144 xc:%s +antialias -fill '#fafafa' -draw 'rectangle 0,0 5,5' "
    "-fill '#d02020' -draw 'rectangle 16,16 100,80' "
    "-fill '#2040c0' -draw 'circle 140,90 140,124' -fill black -draw 'rectangle 8,116 88,136' "
    "-fill '#f0e060' -draw 'rectangle 120,8 180,40'";

// Hard-edged shapes that touch: two colours side by side, a third over
// both, a dark checkerboard on white and a bar along the border.
const char* kTouching =
    "-size 160x120 xc:%s +antialias -fill '#d02020' -draw 'rectangle 10,10 59,79' "
    "-fill '#2040c0' -draw 'rectangle 60,10 109,79' -fill '#20a040' -draw 'rectangle 30,30 89,59' "
    "-fill '#202020' -draw 'rectangle 118,8 127,17' -draw 'rectangle 128,18 137,27' "
    "-draw 'rectangle 138,8 147,17' -draw 'rectangle 118,28 127,37' "
    "-draw 'rectangle 138,28 147,37' -fill '#e07010' -draw 'rectangle 0,110 159,119' "
    "-fill '#8030b0' -draw 'circle 130,80 130,100'";

std::string picture(const char* drawing, const std::string& ground) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, drawing, ground.c_str());
  return buf;
}

// The image as 8-bit RGB painted over white.
std::string overWhite(const fs::path& image) {
  return shellOutput("convert " + image.string() + " -background white -flatten -depth 8 rgb:-");
}

// The mean of the largest channel difference over the pixels on either side
// of an edge of the source (a neighbour to the right or below differs).
double meanEdgeError(const std::string& want, const std::string& got, int w, int h) {
  std::vector<bool> edge(static_cast<size_t>(w) * static_cast<size_t>(h), false);
  const auto at = [w](int x, int y) { return (static_cast<size_t>(y) * w + x) * 3; };
  const auto differ = [&](size_t a, size_t b) { return want.compare(a, 3, want, b, 3) != 0; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (x + 1 < w && differ(at(x, y), at(x + 1, y)))
        edge[at(x, y) / 3] = edge[at(x + 1, y) / 3] = true;
      if (y + 1 < h && differ(at(x, y), at(x, y + 1)))
        edge[at(x, y) / 3] = edge[at(x, y + 1) / 3] = true;
    }
  }
  double sum = 0;
  size_t count = 0;
  for (size_t i = 0; i < edge.size(); ++i) {
    if (!edge[i]) continue;
    int worst = 0;
    for (size_t k = 0; k < 3; ++k) {
      worst = std::max(worst, std::abs(static_cast<uint8_t>(want[i * 3 + k]) -
                                       static_cast<uint8_t>(got[i * 3 + k])));
    }
    sum += worst;
    ++count;
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

TEST(ColourPipeline, RenderedLayersMatchTheSourceColours) {
  struct Case {
    const char* name;
    const char* drawing;
    const char* ground;
    const char* format;  // ImageMagick output prefix and extension
    const char* ext;
    // Largest mean error at the source's edges (0-255, see meanEdgeError):
    // layers end on their traced edges, not a quarter pixel over the layers
    // below (that measured 30 to 42 on these pictures, ending on the edge
    // 9 to 16).
    double edgeError;
  };
  const Case cases[] = {
      {"true-colour PNG", kDrawing, "white", "PNG32", "png", 20},
      {"palette PNG", kDrawing, "white", "PNG8", "png", 20},
      {"BMP", kDrawing, "white", "BMP3", "bmp", 20},
      {"transparent ground", kDrawing, "none", "PNG32", "png", 20},
      {"touching colours", kTouching, "white", "PNG24", "png", 15},
      {"touching colours, palette", kTouching, "white", "PNG8", "png", 15},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path input = dir / (std::string("in.") + c.ext);
    const fs::path svg = dir / "out.svg";
    const fs::path png = dir / "out.png";
    shellOutput("convert " + picture(c.drawing, c.ground) + " " + c.format + ":" + input.string());
    ASSERT_FALSE(colourMode(input, svg)) << c.name;
    shellOutput("rsvg-convert -o " + png.string() + " " + svg.string());

    const std::string want = shellOutput("convert " + input.string() + " -depth 8 rgba:-");
    const std::string got =
        shellOutput("convert " + png.string() + " -background none -depth 8 rgba:-");
    ASSERT_EQ(got.size(), want.size()) << c.name;
    size_t matching = 0;
    const size_t pixels = want.size() / 4;
    for (size_t i = 0; i < want.size(); i += 4) {
      const bool wantOpaque = static_cast<uint8_t>(want[i + 3]) >= 128;
      const bool gotOpaque = static_cast<uint8_t>(got[i + 3]) >= 128;
      bool same = wantOpaque == gotOpaque;
      for (size_t k = 0; k < 3 && same && wantOpaque; ++k) {
        same = std::abs(static_cast<uint8_t>(want[i + k]) - static_cast<uint8_t>(got[i + k])) <= 8;
      }
      matching += same ? 1 : 0;
    }
    // Only the anti-aliased outlines of the shapes may differ.
    EXPECT_GE(matching * 100, pixels * 90) << c.name << ": " << matching << " of " << pixels;

    const std::string size = shellOutput("identify -format '%w %h' " + input.string());
    int w = 0;
    int h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2) << c.name;
    const double edgeError = meanEdgeError(overWhite(input), overWhite(png), w, h);
    EXPECT_LE(edgeError, c.edgeError) << c.name;
  }
}

TEST(ColourPipeline, SameInputGivesTheSameDocument) {
  ScratchDir dir;
  const fs::path input = dir / "in.png";
  // Several close shades, so that clustering decides which shade leads.
  shellOutput("convert " + picture(kDrawing, "white") +
              " -fill '#d42424' -draw 'rectangle 20,20 40,40' " +
              "-fill '#2242c4' -draw 'rectangle 130,80 150,100' PNG32:" + input.string());
  ASSERT_FALSE(colourMode(input, dir / "a.svg"));
  ASSERT_FALSE(colourMode(input, dir / "b.svg"));
  const std::string a = readFile(dir / "a.svg");
  EXPECT_THAT(a, ::testing::HasSubstr("<path"));
  EXPECT_EQ(a, readFile(dir / "b.svg"));
}

TEST(ColourPipeline, NothingPaintedGivesAnEmptyDocument) {
  ScratchDir dir;
  shellOutput("convert -size 40x30 xc:none PNG32:" + (dir / "in.png").string());
  ASSERT_FALSE(colourMode(dir / "in.png", dir / "out.svg"));
  const std::string doc = readFile(dir / "out.svg");
  EXPECT_THAT(doc, ::testing::HasSubstr("width=\"40px\" height=\"30px\""));
  EXPECT_THAT(doc, ::testing::EndsWith("\">\n</g>\n</svg>\n"));
}

// The fill colours of the document's groups, in stacking order.
std::vector<std::string> groupFills(const std::string& doc) {
  std::vector<std::string> fills;
  for (size_t at = doc.find("<g "); at != std::string::npos; at = doc.find("<g ", at + 1)) {
    const size_t fill = doc.find("fill=\"#", at);
    if (fill != std::string::npos) fills.push_back(doc.substr(fill + 6, 7));
  }
  return fills;
}

// Pure white without a near-white colour stays white: it is painted by the
// silhouette and neither taken by a colour nor painted over by a colour's
// cleaning.
TEST(ColourPipeline, WhiteAreasRenderWhite) {
  struct Point {
    int x, y;
    uint32_t rgb;
  };
  struct Case {
    const char* name;
    const char* convert;  // ImageMagick arguments that write in.<ext>
    const char* ext;
    std::vector<std::string> fills;  // expected stacking; empty: not checked
    std::vector<Point> points;       // rendered colours away from the edges
  };
  const Case cases[] = {
      {"white lettering on a light colour",
       "-size 80x60 xc:'#f0a020' -fill white -draw 'rectangle 10,10 13,50' "
       "-draw 'rectangle 10,10 40,13' -draw 'rectangle 30,30 33,50' PNG24:",
       "png",
       {"#ffffff", "#f0a020"},
       {{11, 30, 0xffffff},
        {12, 30, 0xffffff},
        {25, 11, 0xffffff},
        {31, 45, 0xffffff},
        {22, 30, 0xf0a020},
        {60, 40, 0xf0a020}}},
      {"white lettering on a dark colour",
       "-size 80x60 xc:'#b01010' -fill white -draw 'rectangle 10,10 13,50' "
       "-draw 'rectangle 10,10 40,13' PNG24:",
       "png",
       {"#ffffff", "#b01010", "#b01010"},
       {{11, 30, 0xffffff}, {12, 30, 0xffffff}, {25, 11, 0xffffff}, {22, 30, 0xb01010}}},
      {"black and blue shapes on white",
       "-size 80x60 xc:white -fill black -draw 'rectangle 8,8 30,50' -fill blue "
       "-draw 'circle 55,30 55,45' PNG24:",
       "png",
       {},
       {{3, 3, 0xffffff},
        {75, 55, 0xffffff},
        {35, 30, 0xffffff},
        {19, 29, 0x000000},
        {55, 30, 0x0000ff}}},
      {"black-on-white 1-bit BMP",
       "-size 64x48 xc:white -fill black -draw 'circle 32,24 32,39' -type bilevel BMP3:",
       "bmp",
       {"#ffffff", "#000000", "#000000"},
       {{3, 3, 0xffffff}, {60, 44, 0xffffff}, {32, 24, 0x000000}}},
      {"palette image with a white entry",
       "-size 80x60 xc:white -fill '#f0e060' -draw 'rectangle 10,10 60,40' -fill black "
       "-draw 'rectangle 10,48 40,52' PNG8:",
       "png",
       {"#ffffff", "#000000", "#f0e060", "#000000"},
       {{3, 3, 0xffffff}, {70, 30, 0xffffff}, {35, 25, 0xf0e060}, {25, 50, 0x000000}}},
      {"near-white colour takes the white ground",
       "-size 80x60 xc:white -fill '#fafafa' -draw 'rectangle 0,0 9,9' -fill '#d02020' "
       "-draw 'rectangle 30,20 60,40' PNG24:",
       "png",
       {},
       {{4, 4, 0xfafafa}, {20, 50, 0xffffff}, {70, 10, 0xffffff}, {45, 30, 0xd02020}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path input = dir / (std::string("in.") + c.ext);
    shellOutput(std::string("convert +antialias ") + c.convert + input.string());
    ASSERT_FALSE(colourMode(input, dir / "out.svg")) << c.name;
    const std::string doc = readFile(dir / "out.svg");
    const std::vector<std::string> fills = groupFills(doc);
    ASSERT_FALSE(fills.empty()) << c.name;
    EXPECT_EQ(fills.front(), "#ffffff") << c.name;
    if (!c.fills.empty()) {
      EXPECT_EQ(fills, c.fills) << c.name;
    }

    shellOutput("rsvg-convert -o " + (dir / "out.png").string() + " " + (dir / "out.svg").string());
    const std::string size = shellOutput("identify -format '%w %h' " + input.string());
    int w = 0;
    int h = 0;
    ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &w, &h), 2) << c.name;
    const std::string got =
        shellOutput("convert " + (dir / "out.png").string() + " -depth 8 rgba:-");
    ASSERT_EQ(got.size(), static_cast<size_t>(w) * static_cast<size_t>(h) * 4) << c.name;
    for (const Point& p : c.points) {
      const auto* px =
          reinterpret_cast<const uint8_t*>(&got[(static_cast<size_t>(p.y) * w + p.x) * 4]);
      const int want[3] = {static_cast<int>(p.rgb >> 16), static_cast<int>(p.rgb >> 8 & 0xff),
                           static_cast<int>(p.rgb & 0xff)};
      EXPECT_EQ(px[3], 255) << c.name << " at " << p.x << "," << p.y;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(px[k], want[k], 8) << c.name << " at " << p.x << "," << p.y << " channel " << k;
      }
    }
  }
}

// Dilation passes that reach every pixel are not run one by one: the
// silhouette is the same just below and at that count.
TEST(ColourPipeline, SilhouetteDilatedAcrossTheWholeImageIsTheSame) {
  ScratchDir dir;
  std::vector<std::vector<tracelib::NRGBA8>> rows(10, std::vector<tracelib::NRGBA8>(70));
  rows[5][30] = testing::opaque(200, 30, 30);
  const tracelib::Image image = testing::nrgbaImage(rows);
  std::string documents[2];
  // The silhouette gets 3 + bg-dilation passes: 78 reach every pixel of a
  // 70 x 10 image from anywhere (not run), 77 are run.
  const int64_t bgDilations[2] = {74, 75};
  for (int i = 0; i < 2; ++i) {
    Options options;
    options.color = true;
    options.bgDilation = bgDilations[i];
    const fs::path out = dir / ("out" + std::to_string(i) + ".svg");
    ASSERT_FALSE(processColor(image, out.string(), tracelib::DefaultConfig(), "in.png", options));
    documents[i] = readFile(out);
  }
  EXPECT_THAT(documents[0], ::testing::HasSubstr("<path"));
  EXPECT_EQ(documents[0], documents[1]);
}

TEST(ColourPipeline, TooManyColoursWritesNothing) {
  ::setenv("LANG", "en", 1);
  ScratchDir dir;
  std::vector<tracelib::NRGBA8> row;
  for (int i = 0; i < 300; ++i) {
    row.push_back(testing::opaque(static_cast<uint8_t>(i % 10 * 28),
                                  static_cast<uint8_t>(i / 10 % 10 * 20),
                                  static_cast<uint8_t>(i / 100 * 45)));
  }
  std::ofstream(dir / "out.svg") << "old";
  Options options;
  options.color = true;
  auto err = processColor(testing::nrgbaImage({row}), (dir / "out.svg").string(),
                          tracelib::DefaultConfig(), "in.png", options);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(),
            "image contains more than 256 unique colors, which exceeds the limit for color "
            "splitting");
  EXPECT_EQ(readFile(dir / "out.svg"), "old");
}

}  // namespace
}  // namespace curvelle
