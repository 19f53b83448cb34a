// -u/--upscale: anti-aliased images traced at a finer grid.
#include "upscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "imageio/black_level.h"
#include "imageio/decode.h"
#include "run_program.h"
#include "shell_output.h"
#include "tracelib/parallel.h"

namespace curvelle {
namespace {

namespace fs = std::filesystem;
using testing::Invocation;
using testing::makeGrayBmp;
using testing::Outcome;
using testing::runCurvelle;
using testing::ScratchDir;
using testing::shellOutput;

using Inside = std::function<bool(double x, double y)>;  // image coordinates, y down

double distanceToSegment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

struct Shape {
  const char* name;
  Inside inside;
};

// Exact outlines, placed off the pixel grid on purpose.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"disc", [](double x, double y) { return std::hypot(x - 24.3, y - 23.6) <= 15.2; }},
      {"rotated square",
       [](double x, double y) {
         const double a = 30 * std::numbers::pi / 180;
         const double u = (x - 24.2) * std::cos(a) + (y - 24.4) * std::sin(a);
         const double v = -(x - 24.2) * std::sin(a) + (y - 24.4) * std::cos(a);
         return std::abs(u) <= 12.5 && std::abs(v) <= 12.5;
       }},
      {"thin ring",
       [](double x, double y) {
         const double r = std::hypot(x - 23.8, y - 24.3);
         return r <= 17.3 && r >= 14.6;
       }},
      {"glyph-like stroke",  // a slanted stem with round ends and a bowl
       [](double x, double y) {
         const double r = std::hypot(x - 27.5, y - 30.2);
         return distanceToSegment(x, y, 14.3, 40.6, 21.7, 6.8) <= 2.9 ||
                (r >= 7.4 && r <= 11.1 && x >= 20.0);
       }},
  };
  return all;
}

constexpr int kSize = 48;

// Grey levels from the covered fraction of each pixel (16 x 16 samples).
std::string antiAliased(const Inside& inside) {
  return makeGrayBmp(kSize, kSize, [&](int px, int py) {
    int covered = 0;
    for (int j = 0; j < 16; ++j) {
      for (int i = 0; i < 16; ++i) covered += inside(px + (i + 0.5) / 16, py + (j + 0.5) / 16);
    }
    return static_cast<uint8_t>(std::lround(255.0 * (256 - covered) / 256));
  });
}

// The painted area that differs from the exact shape, as a fraction of the
// shape's area, both sampled at 8 x 8 points per pixel. The writer's
// half-pixel stroke is left out: it is drawn around every shape alike.
double outlineError(const ScratchDir& dir, const std::string& svgName, const Inside& inside) {
  std::string svg = dir.read(svgName);
  const std::string stroke = "stroke=\"#000000\"";
  const size_t at = svg.find(stroke);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no stroke attribute in " << svgName;
    return 1;
  }
  svg.replace(at, stroke.size(), "stroke=\"none\"");
  dir.write("fill.svg", svg);
  const std::string png = shellOutput("rsvg-convert -z 8 " + (dir / "fill.svg").string());
  const auto bytes = reinterpret_cast<const uint8_t*>(png.data());
  tracelib::Result<tracelib::Image> img = imageio::decodeImage({bytes, png.size()});
  if (!img) {
    ADD_FAILURE() << img.error().text();
    return 1;
  }
  const tracelib::Image& im = img.value();
  EXPECT_EQ(im.Bounds.width(), 8 * kSize);
  EXPECT_EQ(im.Bounds.height(), 8 * kSize);
  int64_t wrong = 0;
  int64_t area = 0;
  for (int64_t y = 0; y < im.Bounds.height(); ++y) {
    for (int64_t x = 0; x < im.Bounds.width(); ++x) {
      const bool want = inside((x + 0.5) / 8, (y + 0.5) / 8);
      const bool got = im.RGBA64At(im.Bounds.MinX + x, im.Bounds.MinY + y).A >= 0x8000;
      area += want;
      wrong += want != got;
    }
  }
  return static_cast<double>(wrong) / static_cast<double>(area);
}

TEST(Upscale, FourTimesHalvesTheOutlineErrorAndKeepsTheDocumentSize) {
  const std::string size = "width=\"48px\" height=\"48px\" viewBox=\"0 0 48.000000 48.000000\"";
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    const ScratchDir dir;
    dir.write("in.bmp", antiAliased(s.inside));
    for (const char* n : {"1", "4"}) {
      const Outcome r =
          runCurvelle(dir, {{"-u", n, "-o", std::string("u") + n + ".svg", "in.bmp"}});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    ASSERT_EQ(runCurvelle(dir, {{"-o", "plain.svg", "in.bmp"}}).status, 0);
    EXPECT_EQ(dir.read("u1.svg"), dir.read("plain.svg"));  // byte for byte
    EXPECT_NE(dir.read("u1.svg").find(size), std::string::npos);
    EXPECT_NE(dir.read("u4.svg").find(size), std::string::npos);

    const double e1 = outlineError(dir, "u1.svg", s.inside);
    const double e4 = outlineError(dir, "u4.svg", s.inside);
    std::printf("%-18s error N=1 %.2f%%, N=4 %.2f%%\n", s.name, 100 * e1, 100 * e4);
    EXPECT_LE(e4, e1 / 2);
  }
}

TEST(Upscale, OneIsByteIdenticalForEveryPixelForm) {
  const ScratchDir dir;
  // 8-bit grey, grey with alpha, a palette, 8-bit and 16-bit colour with alpha.
  const std::vector<std::string> forms = {
      "-type Grayscale -depth 8 PNG:", "-type GrayscaleAlpha -depth 8 PNG:", "PNG8:", "PNG32:",
      "PNG64:"};
  for (size_t i = 0; i < forms.size(); ++i) {
    const std::string name = "in" + std::to_string(i) + ".png";
    shellOutput("convert -size 40x30 xc:none -fill '#202020c0' -draw 'circle 20,15 20,3' " +
                forms[i] + (dir / name).string());
    ASSERT_EQ(runCurvelle(dir, {{"-o", "a.svg", name}}).status, 0);
    ASSERT_EQ(runCurvelle(dir, {{"--upscale=1", "-o", "b.svg", name}}).status, 0);
    EXPECT_EQ(dir.read("a.svg"), dir.read("b.svg")) << forms[i];
  }
}

// Specks are judged by their size in the image, whatever the factor.
TEST(Upscale, TurdSizeCountsImagePixels) {
  const ScratchDir dir;
  // A three-pixel bar: removed by -t 4, kept by -t 2. Resampled, a one-pixel
  // line comes out about a fifth of a pixel wider (the sharpening kernel), so
  // the bounds leave a pixel either side.
  dir.write("bar.bmp",
            makeGrayBmp(12, 9, [](int x, int y) { return y == 4 && x >= 4 && x < 7 ? 0 : 255; }));
  for (const char* n : {"1", "4"}) {
    for (const char* t : {"2", "4"}) {
      SCOPED_TRACE(std::string("-u ") + n + " -t " + t);
      const Outcome r = runCurvelle(dir, {{"-u", n, "-t", t, "-o", "-", "bar.bmp"}});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out.find("<path") != std::string::npos, std::string(t) == "2");
    }
  }
}

TEST(Upscale, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  };
  const Case cases[] = {
      {{"-u", "0", "in.bmp"},
       {},
       "Error: invalid -u/--upscale value 0: use an integer from 1 to 8\n"},
      {{"--upscale=9", "in.bmp"},
       {},
       "Error: invalid -u/--upscale value 9: use an integer from 1 to 8\n"},
      {{"-u", "-2", "in.bmp"},
       {},
       "Error: invalid -u/--upscale value -2: use an integer from 1 to 8\n"},
      {{"-u", "9"},
       {"LANG=ja"},
       "Error: -u/--upscaleの値 9 は無効です。1から8までの整数を指定してください\n"},
      {{"-u", "2", "-C", "in.bmp"},
       {},
       "Error: the -u/--upscale flag cannot be used with -C/--color; color layers are built from "
       "exact colors\n"},
      {{"-C", "--upscale", "8", "in.bmp"},
       {"LANG=ja_JP"},
       "Error: "
       "-u/--upscaleフラグは-C/"
       "--colorと併用できません。カラーレイヤーは正確な色から作成されます\n"},
      {{"-u", "2.5", "in.bmp"}, {}, "Error: "},  // the parser's own report
      {{"-u", "x", "in.bmp"}, {}, "Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    const ScratchDir dir;
    dir.write("in.bmp", makeGrayBmp(4, 4, [](int, int) { return 0; }));
    const Outcome r = runCurvelle(dir, {c.args, c.env});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.bmp"});  // nothing written
  }
  // Help in both languages names the option.
  EXPECT_NE(runCurvelle(ScratchDir(), {{"-h"}}).out.find("-u,--upscale INT=1"), std::string::npos);
  EXPECT_NE(runCurvelle(ScratchDir(), {{"-h"}, {"LANG=ja"}}).out.find("2値化の前に画像を補間"),
            std::string::npos);
}

// A grey image of the given size with an alpha ramp and grey levels that
// cross the black level often; pixel (x, y) from a fixed pseudo-random walk.
tracelib::Image noisyImage(int64_t w, int64_t h) {
  tracelib::Image img = tracelib::Image::make(tracelib::PixelFormat::NRGBA, {3, 5, 3 + w, 5 + h});
  uint32_t state = 12345;
  for (uint8_t& b : img.Pix) {
    state = state * 1103515245 + 12345;
    b = static_cast<uint8_t>(state >> 16);
  }
  return img;
}

TEST(Upscale, FactorOneIsTheBlackLevelTestAndBandsDoNotMatter) {
  const tracelib::ParallelFor sequential;
  // Bands run in reverse order: every band must stand on its own.
  const tracelib::ParallelFor reversed = [](int64_t n, const std::function<void(int64_t)>& body) {
    for (int64_t i = n - 1; i >= 0; --i) body(i);
  };
  for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {70, 3}, {67, 41}, {130, 1}}) {
    const tracelib::Image img = noisyImage(w, h);
    for (double level : {-1.0, 0.0, 0.3, 0.5, 1.0, 2.0}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " level " + std::to_string(level));
      const tracelib::Result<tracelib::Bitmap> want =
          tracelib::BitmapFromImage(img, imageio::blackLevelTest(level));
      const tracelib::Result<tracelib::Bitmap> got = upscaledBitmap(img, 1, level, sequential);
      ASSERT_TRUE(want && got);
      EXPECT_EQ(got.value().Map, want.value().Map);
      for (int64_t n : {2, 3, 8}) {
        const tracelib::Result<tracelib::Bitmap> a = upscaledBitmap(img, n, level, sequential);
        const tracelib::Result<tracelib::Bitmap> b = upscaledBitmap(img, n, level, reversed);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a.value().W, n * w);
        EXPECT_EQ(a.value().H, n * h);
        EXPECT_EQ(a.value().Map, b.value().Map);
        // With an odd factor the centre of each block samples the pixel itself.
        if (n == 3) {
          for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
              EXPECT_EQ(a.value().Get(3 * x + 1, 3 * y + 1), want.value().Get(x, y));
            }
          }
        }
      }
    }
  }
}

// Each resampled pixel, worked out on its own: the cubic kernel (a = -1) over
// the 4x4 nearest samples (edges replicated), each component clamped to the
// range of the 2x2 nearest, then the black-level test. Catches the band,
// skipping and shared-sum bookkeeping of the streaming resampler. 1 black,
// 0 white, -1 within rounding of the test (either answer is right).
int referencePixel(const tracelib::Image& img, int64_t n, double level, int64_t x, int64_t y) {
  const int64_t w = img.Bounds.width();
  const int64_t h = img.Bounds.height();
  const auto kernel = [](double t) {
    t = std::fabs(t);
    if (t < 1) return t * t * t - 2 * t * t + 1;
    if (t < 2) return -t * t * t + 5 * t * t - 8 * t + 4;
    return 0.0;
  };
  const auto at = [&](int64_t i, int64_t j) {
    return img.RGBA64At(img.Bounds.MinX + std::clamp<int64_t>(i, 0, w - 1),
                        img.Bounds.MinY + std::clamp<int64_t>(j, 0, h - 1));
  };
  const double u = (x + 0.5) / static_cast<double>(n) - 0.5;
  const double v = (y + 0.5) / static_cast<double>(n) - 0.5;
  const auto i0 = static_cast<int64_t>(std::floor(u));
  const auto j0 = static_cast<int64_t>(std::floor(v));
  double a = 0;
  double sum = 0;
  for (int64_t j = j0 - 1; j <= j0 + 2; ++j) {
    for (int64_t i = i0 - 1; i <= i0 + 2; ++i) {
      const double k = kernel(u - static_cast<double>(i)) * kernel(v - static_cast<double>(j));
      const tracelib::RGBA64Color c = at(i, j);
      a += k * c.A;
      sum += k * (static_cast<double>(c.R) + c.G + c.B);
    }
  }
  double aLo = 1e9, aHi = -1e9, sLo = 1e9, sHi = -1e9;
  for (int64_t j = j0; j <= j0 + 1; ++j) {
    for (int64_t i = i0; i <= i0 + 1; ++i) {
      const tracelib::RGBA64Color c = at(i, j);
      const double cs = static_cast<double>(c.R) + c.G + c.B;
      aLo = std::min(aLo, static_cast<double>(c.A));
      aHi = std::max(aHi, static_cast<double>(c.A));
      sLo = std::min(sLo, cs);
      sHi = std::max(sHi, cs);
    }
  }
  a = std::clamp(a, aLo, aHi);
  sum = std::clamp(sum, sLo, sHi);
  const double bound = std::floor(imageio::blackBound(level));
  if (std::fabs(a - 0x8000) < 1e-6 || std::fabs(sum - bound) < 1e-6) return -1;
  return a >= 0x8000 && sum <= bound ? 1 : 0;
}

// Grey blots of every size and rows of specks on white, as on a scanned
// page: white stretches beside edges, read by the resampler's grey path. The
// specks, nine columns apart, end white stretches at every offset.
tracelib::Image greyBlots(int64_t w, int64_t h) {
  tracelib::Image img = tracelib::Image::make(tracelib::PixelFormat::Gray, {0, 0, w, h});
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const double d =
          std::min({std::hypot(x - 9.3, y - 8.1) - 5, std::hypot(x - 40.6, y - 5) - 2.2,
                    std::abs(x - 27.5) + std::abs(y - 20.2) - 6, 25.6 - y - x * 0.05});
      const bool speck = y % 2 == 0 && (x + y) % 9 == 0;
      img.Pix[static_cast<size_t>(img.offset(x, y))] =
          speck ? 40 : static_cast<uint8_t>(std::clamp(0.5 + d, 0.0, 1.0) * 255);
    }
  }
  return img;
}

TEST(Upscale, MatchesThePixelByPixelReference) {
  for (const tracelib::Image& img : {noisyImage(37, 23), greyBlots(83, 29)}) {
    const int64_t w = img.Bounds.width();
    const int64_t h = img.Bounds.height();
    for (int64_t n : {2, 4, 5}) {
      // With the levels that leave no grey, or every grey, black.
      for (double level : {-0.5, 0.0, 0.3, 0.5, 0.8, 1.0}) {
        const tracelib::Result<tracelib::Bitmap> bm = upscaledBitmap(img, n, level, {});
        ASSERT_TRUE(bm);
        int64_t differ = 0;
        for (int64_t y = 0; y < n * h; ++y) {
          for (int64_t x = 0; x < n * w; ++x) {
            const int want = referencePixel(img, n, level, x, y);
            // Bitmap rows run bottom-up.
            if (want >= 0 && bm.value().Get(x, n * h - 1 - y) != (want == 1)) ++differ;
          }
        }
        EXPECT_EQ(differ, 0) << w << "x" << h << " n " << n << " level " << level;
      }
    }
  }
}

// Values between two pixels come from both, without overshoot: a black pixel
// next to a white one splits the pair at the half-way grey.
TEST(Upscale, InterpolatesBetweenPixelCentres) {
  tracelib::Image img = tracelib::Image::make(tracelib::PixelFormat::Gray, {0, 0, 2, 1});
  img.Pix = {0, 255};
  const tracelib::Result<tracelib::Bitmap> bm = upscaledBitmap(img, 4, 0.5, {});
  ASSERT_TRUE(bm);
  std::string row;
  for (int64_t x = 0; x < 8; ++x) row += bm.value().Get(x, 0) ? '#' : '.';
  EXPECT_EQ(row, "####....");
  // A grey of 40% everywhere stays black everywhere: no ringing at the edges.
  img.Pix = {102, 102};
  const tracelib::Result<tracelib::Bitmap> flat = upscaledBitmap(img, 5, 0.5, {});
  ASSERT_TRUE(flat);
  for (int64_t x = 0; x < 10; ++x) {
    for (int64_t y = 0; y < 5; ++y) EXPECT_TRUE(flat.value().Get(x, y));
  }
}

}  // namespace
}  // namespace curvelle
