// Pixel assignment and the layer list: silhouette, base and colour layers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "color_clusters.h"
#include "color_test_support.h"
#include "layers.h"
#include "messages.h"

namespace curvelle {
namespace {

using testing::nrgbaImage;
using testing::opaque;
using testing::palettedImage;
using testing::rgba64Image;
using testing::rowsOf;
using tracelib::NRGBA8;

struct LayerView {
  uint32_t color;
  int64_t area;
  bool isBase;
  std::vector<std::string> rows;
  friend bool operator==(const LayerView&, const LayerView&) = default;
};

void PrintTo(const LayerView& v, std::ostream* os) {
  *os << std::hex << v.color << std::dec << " area " << v.area << (v.isBase ? " base" : "");
  for (const std::string& r : v.rows) *os << " " << r;
}

std::vector<LayerView> layersOf(const tracelib::Image& image, bool forceBlack = false,
                                double blacklevel = 0.5) {
  auto table = collectColors(image, Printer(Language::English));
  EXPECT_TRUE(table.ok());
  if (!table.ok()) return {};
  auto assigned = assignPixels(image, table.value().keys(), blacklevel);
  EXPECT_TRUE(assigned.ok());
  if (!assigned.ok()) return {};
  LayerList list = buildLayers(std::move(assigned).value(), table.value(), forceBlack);
  std::vector<LayerView> out;
  int64_t whiteArea = -1;
  for (layerData& l : list.layers) {
    EXPECT_FALSE(layerBitmap(l, list.labels));
    out.push_back({l.color.Hex(), l.area, l.isBase, rowsOf(l.bm)});
    if (l.color == kWhite && whiteArea < 0) whiteArea = l.area;
  }
  EXPECT_EQ(list.paintedArea, whiteArea < 0 ? 0 : whiteArea);
  return out;
}

const NRGBA8 kW = opaque(255, 255, 255);
const NRGBA8 kT = {0, 0, 0, 0};
const NRGBA8 kYellow = opaque(255, 200, 0);  // light: never in the base layer
const NRGBA8 kRed = opaque(255, 0, 0);       // dark at the default level
const NRGBA8 kBlue = opaque(0, 0, 255);      // dark at the default level

TEST(Layers, TransparentPixelsBelongToNoLayer) {
  EXPECT_EQ(layersOf(nrgbaImage({{kT, kT, kT, kT}, {kT, kYellow, kYellow, kT}, {kT, kT, kT, kT}})),
            (std::vector<LayerView>{
                {0xffffff, 2, false, {"....", ".##.", "...."}},
                {0xffc800, 2, false, {"....", ".##.", "...."}},
            }));
}

TEST(Layers, WhiteStaysWhiteAndDarkPixelsAlsoGoToTheBase) {
  // No key lies near white: white pixels are painted (the silhouette) but
  // belong to no colour.
  EXPECT_EQ(layersOf(nrgbaImage({{kW, kRed, kW}, {kBlue, kW, kW}})),
            (std::vector<LayerView>{
                {0xffffff, 6, false, {"###", "###"}},
                {0x7f007f, 2, true, {".#.", "#.."}},  // mean of red and blue
                {0xff0000, 1, false, {".#.", "..."}},
                {0x0000ff, 1, false, {"...", "#.."}},
            }));
}

TEST(Layers, NearWhiteClusterTakesTheWhiteBackground) {
  const NRGBA8 n = opaque(250, 250, 250);
  EXPECT_EQ(layersOf(nrgbaImage({{kW, n, kW}, {kW, kW, kW}})),
            (std::vector<LayerView>{
                {0xffffff, 6, false, {"###", "###"}},
                {0xfefefe, 6, false, {"###", "###"}},
            }));
}

TEST(Layers, BaseColourIsTheDarkMeanUnlessForcedBlack) {
  const tracelib::Image img =
      nrgbaImage({{opaque(40, 60, 80), opaque(41, 61, 81), kYellow, kYellow}});
  const std::vector<LayerView> mean = layersOf(img, false);
  const std::vector<LayerView> forced = layersOf(img, true);
  ASSERT_EQ(mean.size(), 4u);
  ASSERT_EQ(forced.size(), 4u);
  EXPECT_EQ(mean[1], (LayerView{0x283c50, 2, true, {"##.."}}));
  EXPECT_EQ(forced[1], (LayerView{0x000000, 2, true, {"##.."}}));
  for (size_t i : {0u, 2u, 3u}) EXPECT_EQ(mean[i], forced[i]);
}

TEST(Layers, StackingOrderWhiteBaseThenColoursByDecreasingArea) {
  const NRGBA8 small = opaque(120, 255, 120);
  const NRGBA8 dark = opaque(10, 10, 10);
  const std::vector<LayerView> layers = layersOf(nrgbaImage({
      {small, dark, kYellow, kYellow, small},
      {dark, kYellow, dark, kYellow, kYellow},
  }));
  std::vector<uint32_t> order;
  std::vector<int64_t> areas;
  for (const LayerView& l : layers) {
    order.push_back(l.color);
    areas.push_back(l.area);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{0xffffff, 0x0a0a0a, 0xffc800, 0x0a0a0a, 0x78ff78}));
  EXPECT_EQ(areas, (std::vector<int64_t>{10, 3, 5, 3, 2}));
  EXPECT_TRUE(layers[1].isBase);
  EXPECT_FALSE(layers[3].isBase);
}

TEST(Layers, PaletteEntriesDecideOncePerEntry) {
  const std::vector<NRGBA8> palette = {opaque(0, 0, 0), kYellow, {255, 0, 0, 40}, kW};
  EXPECT_EQ(layersOf(palettedImage(palette, {{0, 1, 2}, {3, 1, 7}})),  // 7: past the palette
            (std::vector<LayerView>{
                {0xffffff, 4, false, {"##.", "##."}},  // the white entry stays white
                {0x000000, 1, true, {"#..", "..."}},
                {0xffc800, 2, false, {".#.", ".#."}},
                {0x000000, 1, false, {"#..", "..."}},
            }));
}

TEST(Layers, GenericFormsAssignFromAQuarterAlpha) {
  const tracelib::RGBA64Color green{0xc000, 0xff00, 0xc000, 0xffff};
  const tracelib::RGBA64Color quarter{0x3000, 0x5000, 0x3000, 0x4000};  // not clustered, assigned
  const tracelib::RGBA64Color below{0x3000, 0x3000, 0x3000, 0x3fff};    // neither
  EXPECT_EQ(layersOf(rgba64Image({{green, quarter, below}})),
            (std::vector<LayerView>{
                {0xffffff, 2, false, {"##."}},
                {0xc0ffc0, 2, false, {"##."}},
            }));
}

TEST(Layers, WhiteAloneIsTheSilhouetteAndTransparencyGivesNoLayers) {
  EXPECT_EQ(layersOf(nrgbaImage({{kT, kT}})), std::vector<LayerView>{});
  EXPECT_EQ(layersOf(nrgbaImage({{kW, kW}, {kW, kT}})),
            (std::vector<LayerView>{{0xffffff, 3, false, {"##", "#."}}}));
  // With a black level of 1 white is dark: a white base layer, stacked after
  // the silhouette.
  const std::vector<LayerView> whiteBase = layersOf(nrgbaImage({{kW, kT}}), false, 1.0);
  EXPECT_EQ(whiteBase, (std::vector<LayerView>{{0xffffff, 1, false, {"#."}},
                                               {0xffffff, 1, true, {"#."}}}));
}

// Layer bitmaps are cut from the label image eight labels at a time, and only
// in the cells (8 rows by 64 columns) where a label occurs: check them pixel
// by pixel across word boundaries, a partial last word and a partial last
// cell row, with labels everywhere and with labels in scattered blocks.
TEST(Layers, LabelBitmapsMatchThePixels) {
  const std::vector<NRGBA8> shades = {kW, kRed, kBlue, kYellow, opaque(20, 200, 20), kT};
  struct Case {
    const char* name;
    int64_t block;  // side of the squares of one shade; 1: every pixel its own
  };
  for (const Case& c : {Case{"random pixels", 1}, Case{"scattered blocks", 9}}) {
    std::vector<std::vector<NRGBA8>> rows(21, std::vector<NRGBA8>(150));
    for (int64_t r = 0; r < 21; ++r) {
      for (int64_t x = 0; x < 150; ++x) {
        const auto block = static_cast<uint32_t>(r / c.block * 1000 + x / c.block);
        const uint32_t mixed = (block * 2654435761u + 12345u) >> 16;
        rows[static_cast<size_t>(r)][static_cast<size_t>(x)] = shades[mixed % shades.size()];
      }
    }
    const tracelib::Image image = nrgbaImage(rows);
    auto table = collectColors(image, Printer(Language::English));
    ASSERT_TRUE(table.ok());
    auto assigned = assignPixels(image, table.value().keys(), 0.5);
    ASSERT_TRUE(assigned.ok());
    const LabelImage& labels = assigned.value().labels;
    const std::vector<RGB>& keys = table.value().keys();
    ASSERT_EQ(keys.size(), 4u) << c.name;
    for (size_t k = 0; k < keys.size(); ++k) {
      auto bm = labelBitmap(labels, k);
      ASSERT_TRUE(bm.ok());
      std::vector<std::string> want;
      for (const auto& row : rows) {
        std::string line;
        for (const NRGBA8& p : row)
          line.push_back(p.A == 255 && RGB{p.R, p.G, p.B} == keys[k] ? '#' : '.');
        want.push_back(line);
      }
      EXPECT_EQ(rowsOf(bm.value()), want) << c.name << ", colour " << k;
    }
  }
}

}  // namespace
}  // namespace curvelle
