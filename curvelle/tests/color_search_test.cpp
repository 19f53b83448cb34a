// The colour searches through cells against the plain scans over all keys:
// the same cluster, the same nearest colour, ties and order included.
#include "color_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "color_clusters.h"
#include "color_pixels.h"
#include "color_test_support.h"
#include "layers.h"
#include "messages.h"

namespace curvelle {
namespace {

using testing::nrgbaImage;
using testing::opaque;
using testing::palettedImage;
using testing::rgba64Image;
using tracelib::NRGBA8;

// The first key of the list closer than the cluster distance; -1 for none.
int64_t plainFirstWithin(RGB c, const std::vector<RGB>& keys) {
  // Keys are tried in list order and the scan stops at the first one strictly closer than
  // kClusterDistance, so a key exactly on the distance does not count, and among repeated keys the
  // lowest index wins.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (colorDistance(c, keys[i]) < kClusterDistance) return static_cast<int64_t>(i);
  }
  // An empty key list also lands here, so the answer is -1 with no keys at all.
  return -1;
}

// Clamping before the narrowing cast keeps sums out of range at the edges instead of letting them
// wrap: 270 gives 255, and -5 gives 0.
uint8_t byteOf(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// The same seed always yields the same keys, and nothing stops two keys from coming out equal.
std::vector<RGB> randomKeys(size_t n, int lo, int hi, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> channel(lo, hi);
  std::vector<RGB> keys;
  for (size_t i = 0; i < n; ++i) {
    // A braced list evaluates its elements left to right, so the three draws for each key always
    // go to R, G and B in that order and a seed reproduces its keys exactly.
    keys.push_back({byteOf(channel(random)), byteOf(channel(random)), byteOf(channel(random))});
  }
  return keys;
}

// Keys on a regular lattice: colours half-way between two of them are
// equally near both.
std::vector<RGB> latticeKeys(int step) {
  std::vector<RGB> keys;
  // The three channels start at different offsets (10, 30, 20), so lattice points are not grey.
  // With step 30 that gives 9 red values, 8 green and 8 blue: 576 keys.
  for (int r = 10; r < 256; r += step) {
    for (int g = 30; g < 256; g += step) {
      for (int b = 20; b < 256; b += step) keys.push_back({byteOf(r), byteOf(g), byteOf(b)});
    }
  }
  return keys;
}

// Every seventh colour of the cube, and colours around each key.
std::vector<RGB> probeColours(const std::vector<RGB>& keys, uint32_t seed) {
  std::vector<RGB> out;
  // The channels start at 0, 1 and 2 so that they do not move in step. Each runs over 37 values,
  // for 37³ = 50653 colours in all.
  for (int r = 0; r < 256; r += 7) {
    for (int g = 1; g < 256; g += 7) {
      for (int b = 2; b < 256; b += 7) out.push_back({byteOf(r), byteOf(g), byteOf(b)});
    }
  }
  // The jitter is seeded, so each run probes the same colours: every key itself, then 40 colours
  // within ±30 per channel of it, clamped into the cube.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> offset(-30, 30);
  for (const RGB& k : keys) {
    out.push_back(k);
    for (int i = 0; i < 40; ++i) {
      out.push_back({byteOf(k.R + offset(random)), byteOf(k.G + offset(random)),
                     byteOf(k.B + offset(random))});
    }
  }
  return out;
}

// Each case checks both grid searches against the linear reference scans over the whole probe set,
// including the hand-made probes that sit on boundaries.
TEST(ColorSearch, GridsGiveThePlainScansAnswers) {
  struct Case {
    const char* name;
    std::vector<RGB> keys;
    std::vector<RGB> probes;  // besides the lattice and the keys' surroundings
  };
  std::vector<RGB> duplicates = randomKeys(40, 0, 255, 3);
  duplicates.insert(duplicates.begin() + 10, duplicates.begin() + 20, duplicates.end());
  const Case cases[] = {
      {"one key", {{128, 128, 128}}, {}},
      {"256 keys over the whole cube", randomKeys(256, 0, 255, 1), {}},
      {"256 keys crowded into a small box", randomKeys(256, 96, 140, 2), {}},
      {"lattice keys: many ties", latticeKeys(30), {}},
      {"repeated keys", duplicates, {}},
      {"white, black and the corners",
       {kWhite, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
       {}},
      // (115, 115, 115) lies exactly 15 from the first key in weighted
      // squares, and colorDistance puts it just inside.
      {"a colour on the cluster distance", {{100, 100, 100}, {140, 115, 115}}, {{115, 115, 115}}},
      // Equal weighted squares from (100, 100, 100), yet colorDistance
      // rounds the second key's distance lower: the second is nearest.
      {"equal weighted squares, unequal distances",
       {{140, 123, 105}, {123, 128, 139}},
       {{100, 100, 100}}},
      // (7, 7, 7) is as near to both, and the nearest point of its cell to
      // the first key is as far from it as the farthest point from the second.
      {"a tie on the edge of a cell's candidates", {{14, 14, 14}, {0, 0, 0}}, {{7, 7, 7}}},
  };
  for (const Case& c : cases) {
    // Keys are added one at a time in list order, so the indices that firstWithin returns line up
    // with those of plainFirstWithin over the same list.
    ClusterKeyGrid firsts;
    for (const RGB& k : c.keys) firsts.add(k);
    NearestColorGrid nearest(c.keys);
    // The fixed seed 7 keeps the probe set stable. Each case's own boundary colours are appended
    // after the generated ones.
    std::vector<RGB> probes = probeColours(c.keys, 7);
    probes.insert(probes.end(), c.probes.begin(), c.probes.end());
    size_t mismatches = 0;
    for (const RGB& p : probes) {
      // getClosestColorIndex is the reference, so any rule it applies to ties is what the grid
      // must reproduce.
      const size_t plain = getClosestColorIndex(p.R, p.G, p.B, c.keys);
      const int64_t plainFirst = plainFirstWithin(p, c.keys);
      if (nearest.nearest(p) != plain || firsts.firstWithin(p) != plainFirst) {
        // Every mismatch is counted, but only the first five are printed, which keeps the log
        // short when a grid is badly wrong.
        if (++mismatches <= 5) {
          ADD_FAILURE() << c.name << ": colour " << p.Hex() << " nearest " << nearest.nearest(p)
                        << " (plain " << plain << "), first within " << firsts.firstWithin(p)
                        << " (plain " << plainFirst << ")";
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << c.name << " over " << probes.size() << " colours";
  }
  // With no keys, a cluster grid answers -1, the same as the plain scan.
  EXPECT_EQ(ClusterKeyGrid().firstWithin({1, 2, 3}), -1);
  const std::vector<RGB> none;
  // A nearest grid built from no keys answers index 0 instead of failing.
  EXPECT_EQ(NearestColorGrid(none).nearest({1, 2, 3}), 0u);
}

// The clusters and labels the plain scans give, pixel by pixel, as the
// collecting and assigning steps describe them.
struct PlainResult {
  // When set, the scan stopped as soon as the key count passed kMaxClusters. keys and counts then
  // hold what had been seen so far, and labels is left empty.
  bool overLimit = false;
  std::vector<RGB> keys;
  // counts[i] is the number of collected pixels that were credited to keys[i].
  std::vector<int64_t> counts;
  std::vector<int32_t> labels;  // per pixel; kNoLabel for none
};

// Works in three passes: read each pixel's colour and two opacity tests in row-major order from
// Bounds, then collect clusters, then label. Labels therefore index pixels as row × width + column
// from the top-left.
PlainResult plainScans(const tracelib::Image& image) {
  PlainResult out;
  std::vector<RGB> colours;  // for collecting, per pixel
  std::vector<bool> collected, assigned;
  const tracelib::Rect& b = image.Bounds;
  for (int64_t y = b.MinY; y < b.MaxY; ++y) {
    for (int64_t x = b.MinX; x < b.MaxX; ++x) {
      // Images stored as non-premultiplied 8-bit bytes are read directly. One alpha threshold
      // decides both whether the pixel is collected and whether it is assigned.
      if (storesNRGBA(image)) {
        const uint8_t* p = &image.Pix[image.offset(x, y)];
        colours.push_back({p[0], p[1], p[2]});
        collected.push_back(p[3] >= kHalfAlpha8);
        assigned.push_back(p[3] >= kHalfAlpha8);
      } else {
        // Every other format goes through the 16-bit colour. A pixel with alpha between
        // kQuarterAlpha16 and kHalfAlpha16 still gets a label but never starts or counts toward a
        // cluster.
        const tracelib::RGBA64Color c = image.RGBA64At(x, y);
        colours.push_back(eightBitOf(c));
        collected.push_back(c.A >= kHalfAlpha16);
        assigned.push_back(c.A >= kQuarterAlpha16);
      }
    }
  }
  for (size_t i = 0; i < colours.size(); ++i) {
    if (!collected[i]) continue;
    // Each pixel is matched against the keys gathered so far, so the result depends on pixel
    // order: the first colour of a neighbourhood becomes its key.
    int64_t k = plainFirstWithin(colours[i], out.keys);
    // White that matches no key founds no cluster. White that falls within an existing key still
    // counts toward that key.
    if (k < 0 && colours[i] == kWhite) continue;
    if (k < 0) {
      out.keys.push_back(colours[i]);
      out.counts.push_back(0);
      k = static_cast<int64_t>(out.keys.size() - 1);
    }
    ++out.counts[static_cast<size_t>(k)];
    // The limit is checked after every counted pixel, so the scan stops on the first key beyond
    // kMaxClusters and skips labelling entirely.
    if (out.keys.size() > kMaxClusters) {
      out.overLimit = true;
      return out;
    }
  }
  // Whether white takes a colour is decided once, from the final key list, before any pixel is
  // labelled.
  const bool whiteTakes = whiteTakesAColour(out.keys);
  for (size_t i = 0; i < colours.size(); ++i) {
    // A pixel gets kNoLabel if it fails the assigning opacity, if there are no keys, or if it is
    // white and white takes no colour. Every other pixel gets the nearest key over the whole list.
    const bool none = !assigned[i] || out.keys.empty() || (colours[i] == kWhite && !whiteTakes);
    out.labels.push_back(none ? kNoLabel
                              : static_cast<int32_t>(getClosestColorIndex(
                                    colours[i].R, colours[i].G, colours[i].B, out.keys)));
  }
  return out;
}

// A smooth field of colours, like a photograph of sky and hills: every pixel
// a colour of its own, neighbours close.
std::vector<std::vector<NRGBA8>> photoLike(int w, int h) {
  // Each channel is a smooth function of position, so neighbouring pixels differ slightly and
  // nearly every pixel is a new colour. At x = 0, y = 0 the pixel is (128, 120, 240).
  std::vector<std::vector<NRGBA8>> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = x / 41.0, v = y / 37.0;
      rows[static_cast<size_t>(y)].push_back(
          opaque(byteOf(static_cast<int>(128 + 110 * std::sin(u) * std::cos(v / 2))),
                 byteOf(static_cast<int>(120 + 90 * std::sin(u / 3 + v))),
                 byteOf(static_cast<int>(140 + 100 * std::cos(u / 2 - v / 3)))));
    }
  }
  return rows;
}

std::vector<std::vector<NRGBA8>> randomPixels(int w, int h, int lo, int hi, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> channel(lo, hi);
  // Drawing 0 out of 0..7 makes roughly one pixel in eight get alpha 100. The alpha is drawn
  // before the three channels of each pixel.
  std::uniform_int_distribution<int> alpha(0, 7);
  std::vector<std::vector<NRGBA8>> rows(static_cast<size_t>(h));
  for (auto& row : rows) {
    for (int x = 0; x < w; ++x) {
      const uint8_t a = alpha(random) == 0 ? 100 : 255;  // some pixels too clear to count
      row.push_back({byteOf(channel(random)), byteOf(channel(random)), byteOf(channel(random)), a});
    }
  }
  return rows;
}

// Pixels drawn from a palette of 256 colours, close pairs and white among
// them, in runs.
std::vector<std::vector<NRGBA8>> fromPalette(const std::vector<NRGBA8>& palette, int w, int h) {
  // The fixed seed makes the pixel layout the same on every run.
  std::mt19937 random(5);
  std::uniform_int_distribution<size_t> pick(0, palette.size() - 1);
  std::vector<std::vector<NRGBA8>> rows(static_cast<size_t>(h));
  for (auto& row : rows) {
    while (static_cast<int>(row.size()) < w) row.insert(row.end(), 3, palette[pick(random)]);
    row.resize(static_cast<size_t>(w));
  }
  return rows;
}

std::vector<NRGBA8> palette256() {
  std::vector<NRGBA8> out;
  // 250 seeded random colours plus 6 near-whites make 256 entries. The near-whites, (250,
  // 245..250, 250), differ from each other by one in green, which gives the close pairs.
  for (const RGB& k : randomKeys(250, 0, 255, 9)) out.push_back(opaque(k.R, k.G, k.B));
  for (int i = 0; i < 6; ++i) out.push_back(opaque(250, byteOf(245 + i), 250));  // near white
  // Entry 3 is overwritten with pure white, so the palette keeps 256 entries and contains white.
  out[3] = opaque(255, 255, 255);
  return out;
}

// The same pixels premultiplied in 8 bits, the form of RGB PNGs.
tracelib::Image asRGBA8(const std::vector<std::vector<NRGBA8>>& rows) {
  tracelib::Image img = nrgbaImage(rows);
  // Only the format label changes: the bytes laid out by nrgbaImage are kept and their colour
  // channels are scaled in place.
  img.Format = tracelib::PixelFormat::RGBA;
  for (size_t i = 0; i < img.Pix.size(); i += 4) {
    for (size_t k = 0; k < 3; ++k)
      img.Pix[i + k] = static_cast<uint8_t>(img.Pix[i + k] * img.Pix[i + 3] / 255);
  }
  return img;
}

// Each pixel is widened with toRGBA64 and then packed by rgba64Image, so this image takes the
// 16-bit branch of both the real code and plainScans.
tracelib::Image asRGBA64(const std::vector<std::vector<NRGBA8>>& rows) {
  std::vector<std::vector<tracelib::RGBA64Color>> out;
  for (const auto& row : rows) {
    out.emplace_back();
    for (const NRGBA8& p : row) out.back().push_back(tracelib::toRGBA64(p));
  }
  return rgba64Image(out);
}

TEST(ColorSearch, ImagesGetThePlainScansClustersAndLabels) {
  const Printer english(Language::English);
  // The uint8_t cast takes x × 7 + y modulo 256. For example, x = 49, y = 39 gives 382, stored as
  // 126, so every index stays within the 256-entry palette.
  std::vector<std::vector<uint8_t>> indices(40, std::vector<uint8_t>(50));
  for (size_t y = 0; y < indices.size(); ++y) {
    for (size_t x = 0; x < indices[y].size(); ++x) indices[y][x] = static_cast<uint8_t>(x * 7 + y);
  }
  struct Case {
    const char* name;
    tracelib::Image image;
  };
  const Case cases[] = {
      {"random colours in a box", nrgbaImage(randomPixels(120, 90, 60, 150, 1))},
      {"random colours in a box, 16-bit premultiplied",
       asRGBA64(randomPixels(120, 90, 60, 150, 2))},
      {"random colours over the cube: over the limit", nrgbaImage(randomPixels(60, 40, 0, 255, 3))},
      {"photo-like", nrgbaImage(photoLike(300, 200))},
      {"photo-like, 16-bit premultiplied", asRGBA64(photoLike(120, 80))},
      {"random colours in a box, 8-bit premultiplied", asRGBA8(randomPixels(120, 90, 60, 150, 4))},
      {"photo-like, 8-bit premultiplied", asRGBA8(photoLike(300, 200))},
      {"256 palette colours as pixels", nrgbaImage(fromPalette(palette256(), 200, 100))},
      {"a palette image", palettedImage(palette256(), indices)},
  };
  for (const Case& c : cases) {
    // collectColors fails exactly when plainScans reports overLimit, as checked below for every
    // image that is not paletted.
    auto table = collectColors(c.image, english);
    // Paletted images are checked only for labels: each pixel's expected label comes from its
    // palette entry's colour.
    if (c.image.Format == tracelib::PixelFormat::Paletted) {
      // Palette entries are counted, not searched; their labels are.
      ASSERT_TRUE(table.ok());
      auto assigned = assignPixels(c.image, table.value().keys(), 0.5);
      ASSERT_TRUE(assigned.ok());
      const LabelImage& labels = assigned.value().labels;
      for (int64_t r = 0; r < labels.h; ++r) {
        for (int64_t col = 0; col < labels.w; ++col) {
          const RGB p = eightBitOf(tracelib::toRGBA64(c.image.Palette[c.image.IndexAt(col, r)]));
          // The coloured bitmap counts rows from the bottom, so top row r is bitmap row h − 1 − r.
          // The labels array, by contrast, is indexed from the top.
          const bool any = labels.colored.Get(col, labels.h - 1 - r);
          const size_t want = getClosestColorIndex(p.R, p.G, p.B, table.value().keys());
          // Every pixel whose palette colour is not white must be marked coloured.
          ASSERT_TRUE(p == kWhite || any) << c.name;
          if (any) {
            ASSERT_EQ(labels.labels[static_cast<size_t>(r * labels.w + col)], want) << c.name;
          }
        }
      }
      continue;
    }
    const PlainResult plain = plainScans(c.image);
    // The two sides must agree on failure before anything else is compared. An over-limit image
    // has no table to compare, so the case ends there.
    ASSERT_EQ(table.ok(), !plain.overLimit) << c.name;
    if (plain.overLimit) continue;
    // Keys must match in order as well as in value, since labels are indices into this list.
    EXPECT_EQ(table.value().keys(), plain.keys) << c.name;
    std::vector<int64_t> counts;
    for (const colorCluster& cl : table.value().clusters()) counts.push_back(cl.count);
    EXPECT_EQ(counts, plain.counts) << c.name;

    auto assigned = assignPixels(c.image, table.value().keys(), 0.5);
    ASSERT_TRUE(assigned.ok());
    const LabelImage& labels = assigned.value().labels;
    size_t wrong = 0;
    for (int64_t r = 0; r < labels.h; ++r) {
      for (int64_t col = 0; col < labels.w; ++col) {
        const size_t i = static_cast<size_t>(r * labels.w + col);
        const bool any = labels.colored.Get(col, labels.h - 1 - r);
        // A pixel left uncoloured counts as kNoLabel, matching how plainScans records pixels with
        // no label.
        const int32_t got = any ? labels.labels[i] : kNoLabel;
        if (got != plain.labels[i]) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u) << c.name;
  }
}

}  // namespace
}  // namespace curvelle
