// End to end: trace generated bitmaps, render the document with a real SVG
// renderer at the bitmap's size and compare the pixels with the bitmap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "test_bitmaps.h"
#include "tracelib/render.h"
#include "tracelib/trace.h"

namespace tracelib {
namespace {

namespace fs = std::filesystem;

// command -v with its output discarded; system returns 0 only when the shell finds the tool.
bool onPath(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

struct Gray {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // top row first
};

// Reads a binary PGM (P5, 8 bits).
bool readPgm(const fs::path& file, Gray& g) {
  // Reads the header with formatted extraction, skipping '#' comment lines between fields.
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic;
  auto skipComments = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string line;
      std::getline(in, line);
      in >> std::ws;
    }
  };
  skipComments();
  in >> g.w;
  skipComments();
  in >> g.h;
  skipComments();
  in >> maxval;
  // Consumes the single whitespace byte that follows maxval; without it, that byte would be read
  // as the first pixel and the whole raster would shift by one.
  in.get();
  // Accepts only 8-bit P5 images with a positive size.
  if (!in || magic != "P5" || maxval != 255 || g.w <= 0 || g.h <= 0) return false;
  g.px.resize(static_cast<size_t>(g.w) * static_cast<size_t>(g.h));
  in.read(reinterpret_cast<char*>(g.px.data()), static_cast<std::streamsize>(g.px.size()));
  // A short file leaves gcount below the raster size, so the read fails.
  return static_cast<size_t>(in.gcount()) == g.px.size();
}

// Projects p onto the line through a and b and clamps t to [0, 1], so points past an end measure
// to that endpoint; a zero-length segment uses t = 0. For example, p = (5,3), a = (0,0), b =
// (10,0) gives t = 0.5 and distance 3.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  double t = len2 == 0 ? 0 : ((px - ax) * dx + (py - ay) * dy) / len2;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

using Stroke = std::array<double, 4>;

// Thick strokes in glyph units (10 wide, 14 high), placed side by side.
Bitmap textLike() {
  const std::vector<std::vector<Stroke>> glyphs = {
      {{0, 0, 5, 14}, {5, 14, 10, 0}, {2.2, 5, 7.8, 5}},  // A: one hole
      {{0, 0, 10, 0},
       {10, 0, 10, 14},
       {10, 14, 0, 14},
       {0, 14, 0, 0},
       {0, 7, 10, 7}},                                   // 8: two holes
      {{0, 14, 10, 14}, {10, 14, 0, 0}, {0, 0, 10, 0}},  // Z: slants
      {{0, 0, 0, 14}, {0, 14, 9, 14}, {0, 7, 6, 7}},     // F: no symmetry
  };
  // At scale 2.5 a glyph is 35 pixels high and 35 wide. The bitmap is 8 + 35 * 4 = 148 wide and 8
  // + 35 + 1 = 44 high, and strokes are about 3.4 pixels thick.
  const double scale = 2.5;
  const double half = 1.7;
  const int margin = 4;
  const int advance = static_cast<int>(14 * scale);
  const int w = margin * 2 + advance * static_cast<int>(glyphs.size());
  const int h = margin * 2 + static_cast<int>(14 * scale) + 1;
  return testing::bitmapFromFunction(w, h, [&](int64_t x, int64_t y) {
    // Distances are measured from pixel centres.
    const double px = x + 0.5;
    const double py = y + 0.5;
    for (size_t g = 0; g < glyphs.size(); ++g) {
      const double ox = margin + static_cast<double>(g) * advance;
      for (const Stroke& s : glyphs[g]) {
        if (segmentDistance(px, py, ox + s[0] * scale, margin + s[1] * scale, ox + s[2] * scale,
                            margin + s[3] * scale) <= half) {
          return true;
        }
      }
    }
    return false;
  });
}

Bitmap disc() {
  return testing::bitmapFromFunction(
      64, 60, [](int64_t x, int64_t y) { return std::hypot(x + 0.5 - 30, y + 0.5 - 31) < 23; });
}

// A ring holding a disc, and beside it nested square rings four levels deep.
Bitmap holesAndIslands() {
  return testing::bitmapFromFunction(150, 72, [](int64_t x, int64_t y) {
    // A disc of radius 8, a white gap, then a ring from radius 17 to 31, all centred on (36,36).
    const double r = std::hypot(x + 0.5 - 36, y + 0.5 - 36);
    if (r < 8 || (r >= 17 && r < 31)) return true;
    // Chebyshev distance from (110,36). (d / 5) % 2 == 0 keeps d in 0–4, 10–14, 20–24 and 30–31,
    // giving nested square bands with white between them.
    const int64_t d = std::max(std::abs(x - 110), std::abs(y - 36));  // square rings
    return x >= 74 && d < 32 && (d / 5) % 2 == 0;
  });
}

// A few scattered blobs and dots, some too small to keep.
Bitmap scattered() {
  return testing::bitmapFromFunction(70, 50, [](int64_t x, int64_t y) {
    // Dividing x by 1.6 stretches the blob sideways into an ellipse.
    const bool blob = std::hypot((x - 18) / 1.6, y - 25.0) < 9;
    const bool bar = x >= 40 && x < 62 && y >= 8 && y < 14;
    const bool dot = x == 50 && y == 40;
    // |(x - 50) - (y - 30)| < 3 keeps a diagonal band five pixels wide on each row, over rows 20
    // to 43.
    const bool tilted = std::abs((x - 50) - (y - 30)) < 3 && y >= 20 && y < 44;
    return blob || bar || dot || tilted;
  });
}

struct Picture {
  const char* name;
  Bitmap (*make)();
};

struct Mode {
  const char* name;
  void (*set)(RenderConf&);
};

const Picture pictures[] = {
    {"TextLike", textLike},
    {"Disc", disc},
    {"HolesAndIslands", holesAndIslands},
    {"Scattered", scattered},
};

// Each mode changes one RenderConf setting from the defaults; every picture is run under every
// mode.
const Mode modes[] = {
    {"TracerSettings", [](RenderConf&) {}},
    {"Grouping0", [](RenderConf& c) { c.Grouping = 0; }},
    {"Grouping2", [](RenderConf& c) { c.Grouping = 2; }},
    {"Opaque", [](RenderConf& c) { c.Opaque = true; }},
    {"Unit1", [](RenderConf& c) { c.Unit = 1; }},
    {"Debug", [](RenderConf& c) { c.Debug = true; }},
};

struct FidelityCase {
  Picture picture;
  Mode mode;
};

// Gives gtest a readable name for a failing parameter.
void PrintTo(const FidelityCase& c, std::ostream* os) {
  *os << c.picture.name << "/" << c.mode.name;
}

std::vector<FidelityCase> fidelityCases() {
  std::vector<FidelityCase> all;
  for (const Picture& p : pictures) {
    for (const Mode& m : modes) all.push_back({p, m});
  }
  return all;
}

class Fidelity : public ::testing::TestWithParam<FidelityCase> {};

TEST_P(Fidelity, RenderingMatchesTheBitmap) {
  // Skips rather than fails when the external converters are not installed.
  if (!onPath("rsvg-convert") || !onPath("convert")) {
    GTEST_SKIP() << "needs rsvg-convert and convert";
  }
  const FidelityCase& c = GetParam();
  const Bitmap bm = c.picture.make();
  TraceResult traced = Trace(bm, nullptr);
  ASSERT_FALSE(traced.Err);
  RenderConf conf = NewRenderConf();
  c.mode.set(conf);

  std::string tmpl = (fs::temp_directory_path() / "fidelity-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why tmpl is a mutable string.
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path svg = dir / "out.svg";
  const fs::path png = dir / "out.png";
  const fs::path pgm = dir / "out.pgm";
  // RenderFile returns a Status, so false means the file was written.
  ASSERT_FALSE(RenderFile("svg", &conf, svg.string(), traced.Paths.first(), static_cast<int>(bm.W),
                          static_cast<int>(bm.H)));
  // rsvg-convert renders on a white background at exactly the bitmap's size, and convert turns the
  // result into the 8-bit gray PGM that readPgm accepts.
  const std::string command = "rsvg-convert -b white -w " + std::to_string(bm.W) + " -h " +
                              std::to_string(bm.H) + " -o " + png.string() + " " + svg.string() +
                              " && convert " + png.string() +
                              " -colorspace Gray -depth 8 pgm:" + pgm.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  Gray g;
  ASSERT_TRUE(readPgm(pgm, g));
  // The directory is removed once the pixels are in memory, so the size checks that follow cannot
  // leave it behind.
  fs::remove_all(dir);
  ASSERT_EQ(g.w, bm.W);
  ASSERT_EQ(g.h, bm.H);

  // An edge pixel has a pixel of the other colour among its eight neighbours.
  auto isEdge = [&](int64_t x, int64_t y) {
    const bool self = bm.Get(x, y);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int64_t nx = x + dx;
        const int64_t ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < bm.W && ny < bm.H && bm.Get(nx, ny) != self) return true;
      }
    }
    return false;
  };
  int64_t edges = 0;
  int64_t edgeMismatches = 0;
  for (int64_t y = 0; y < bm.H; ++y) {
    for (int64_t x = 0; x < bm.W; ++x) {
      // PGM rows run from the top while bitmap row 0 is the bottom, so the row index is flipped;
      // gray below 128 counts as black.
      const bool rendered = g.px[static_cast<size_t>((bm.H - 1 - y) * bm.W + x)] < 128;
      const bool edge = isEdge(x, y);
      edges += edge ? 1 : 0;
      if (rendered == bm.Get(x, y)) continue;
      // Tiny specks are dropped by design (turd size); anything else away
      // from an edge means a wrong sign, orientation, hole or transform.
      ASSERT_TRUE(edge) << "pixel (" << x << ", " << y << ") is " << (rendered ? "black" : "white")
                        << " away from any edge";
      ++edgeMismatches;
    }
  }
  // At most one edge pixel in eight may differ; for example, 400 edge pixels allow 50 mismatches.
  EXPECT_LE(edgeMismatches * 8, edges)
      << edgeMismatches << " of " << edges << " edge pixels differ";
}

// Test names join picture and mode, for example Disc_Opaque.
INSTANTIATE_TEST_SUITE_P(Pictures, Fidelity, ::testing::ValuesIn(fidelityCases()),
                         [](const auto& info) {
                           return std::string(info.param.picture.name) + "_" + info.param.mode.name;
                         });

}  // namespace
}  // namespace tracelib
