// Colour distance, nearest colour and colour clustering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "color_clusters.h"
#include "color_test_support.h"
#include "messages.h"

namespace curvelle {
namespace {

using testing::nrgbaImage;
using testing::opaque;
using testing::palettedImage;
using testing::rgba64Image;
using tracelib::NRGBA8;

// Shared English printer, so error texts compare against English messages.
const Printer kEnglish(Language::English);

TEST(ColorDistance, WeightsSquaredChannelDifferences) {
  struct Case {
    RGB p, q;
    double want;
  };
  // Channel weights differ: a step of 10 in red gives about 5.47, in blue about 3.38, and 20 in
  // green about 15.32; black to white gives exactly 255.
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}, 0.0},
      {{0, 0, 0}, {255, 255, 255}, 255.0},
      {{255, 255, 255}, {255, 0, 0}, 213.5006},  // white to red
      {{255, 255, 255}, {0, 0, 255}, 240.0253},  // white to blue
      {{10, 0, 0}, {0, 0, 0}, 5.4681},
      {{0, 0, 10}, {0, 0, 0}, 3.3764},
      {{0, 20, 0}, {0, 0, 0}, 15.3232},
      {{100, 50, 0}, {0, 50, 100}, 64.2651},
  };
  for (const Case& c : cases) {
    // The message prints p's red and q's blue, enough to tell the cases apart.
    EXPECT_NEAR(colorDistance(c.p, c.q), c.want, 1e-4) << int(c.p.R) << "," << int(c.q.B);
    // The distance must not depend on argument order.
    EXPECT_DOUBLE_EQ(colorDistance(c.p, c.q), colorDistance(c.q, c.p));
  }
}

TEST(GetClosestColorIndex, NearestWinsTiesGoLowExactStops) {
  struct Case {
    RGB c;
    std::vector<RGB> list;
    size_t want;
  };
  // An empty list gives index 0. Both entries of the tie row lie 10 from the colour in red alone,
  // and the lower index wins. With exact matches the first one is returned.
  const Case cases[] = {
      {{1, 2, 3}, {}, 0},                                          // empty list
      {{255, 255, 255}, {{255, 0, 0}, {0, 0, 255}}, 0},            // white goes to red
      {{255, 255, 255}, {{0, 0, 255}, {255, 0, 0}}, 1},            // in either order
      {{10, 10, 10}, {{0, 10, 10}, {20, 10, 10}}, 0},              // tie: lowest index
      {{10, 10, 10}, {{0, 0, 0}, {10, 10, 10}, {10, 10, 10}}, 1},  // exact: first exact
      {{100, 0, 0}, {{0, 0, 0}, {90, 0, 0}, {120, 0, 0}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getClosestColorIndex(c.c.R, c.c.G, c.c.B, c.list), c.want)
        << int(c.c.R) << " among " << c.list.size();
  }
}

// One table row flattened, so whole tables compare with the defaulted ==.
struct ClusterView {
  RGB key;
  int64_t count;
  RGB rep;
  friend bool operator==(const ClusterView&, const ClusterView&) = default;
};

// Lets gtest print readable values when a comparison fails.
void PrintTo(const ClusterView& v, std::ostream* os) {
  *os << "key " << v.key.Hex() << " count " << v.count << " rep " << v.rep.Hex();
}

// Pairs keys()[i] with clusters()[i]; both are indexed alike.
std::vector<ClusterView> viewOf(const ClusterTable& table) {
  std::vector<ClusterView> out;
  for (size_t i = 0; i < table.size(); ++i) {
    out.push_back({table.keys()[i], table.clusters()[i].count, table.clusters()[i].rep});
  }
  return out;
}

// A failure is recorded, but an empty list is returned so the calling test can go on.
std::vector<ClusterView> clustersOf(const tracelib::Image& image) {
  auto table = collectColors(image, kEnglish);
  EXPECT_TRUE(table.ok()) << (table.ok() ? "" : table.error().text());
  return table.ok() ? viewOf(table.value()) : std::vector<ClusterView>{};
}

const NRGBA8 kW = opaque(255, 255, 255);

TEST(CollectColors, ClustersInFirstMetOrderWithTruncatedMeans) {
  const NRGBA8 a = opaque(100, 100, 100);
  const NRGBA8 b = opaque(105, 100, 100);  // 2.7 from a
  const NRGBA8 red = opaque(200, 0, 0);
  const NRGBA8 nearWhite = opaque(250, 250, 250);  // 5 from white
  // Alpha 127 lies just below half and is skipped; the 128 pixel in the case below counts.
  const NRGBA8 clear = {10, 20, 30, 127};
  struct Case {
    const char* name;
    std::vector<std::vector<NRGBA8>> rows;
    std::vector<ClusterView> want;
  };
  // First case: b is met first and keys the cluster; a joins it three times, giving count 4 and
  // mean red (105 + 300) / 4 = 101 after truncation. Second case: the two whites before nearWhite
  // are not counted, and the four after join it: (250 + 4 * 255) / 5 = 254.
  const Case cases[] = {
      {"two close colours share the first one's cluster",
       {{b, a, a}, {a, red, red}},
       {{{105, 100, 100}, 4, {101, 100, 100}}, {{200, 0, 0}, 2, {200, 0, 0}}}},
      {"white joins a near-white cluster once it exists, never founds one",
       {{kW, kW, nearWhite, kW}, {kW, red, kW, kW}},
       {{{250, 250, 250}, 5, {254, 254, 254}}, {{200, 0, 0}, 1, {200, 0, 0}}}},
      {"saturated colours on white: white is not counted",
       {{kW, opaque(255, 0, 0), kW}, {opaque(0, 0, 255), kW, kW}},
       {{{255, 0, 0}, 1, {255, 0, 0}}, {{0, 0, 255}, 1, {0, 0, 255}}}},
      {"pixels with alpha below half are skipped",
       {{clear, {10, 20, 30, 128}, clear}},
       {{{10, 20, 30}, 1, {10, 20, 30}}}},
      {"only white: no cluster", {{kW, kW}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clustersOf(nrgbaImage(c.rows)), c.want) << c.name;
  }
}

TEST(CollectColors, GenericFormsUsePremultipliedHighBytes) {
  // Premultiplied 16-bit components: alpha 0x8000 counts, 0x7fff does not;
  // channels are the components' high bytes.
  const tracelib::Image img = rgba64Image({{{0x1234, 0x5678, 0x7abc, 0x8000},
                                            {0xffff, 0, 0, 0x7fff},
                                            {0x12ff, 0x56ff, 0x7aff, 0xffff}}});
  // Pixels one and three share the high bytes 0x12, 0x56, 0x7a, giving one cluster of 2; the
  // 0x7fff pixel is dropped.
  EXPECT_EQ(clustersOf(img),
            (std::vector<ClusterView>{{{0x12, 0x56, 0x7a}, 2, {0x12, 0x56, 0x7a}}}));
}

TEST(CollectColors, PaletteEntriesCountedByUse) {
  const std::vector<NRGBA8> palette = {
      opaque(10, 10, 10),  // used twice
      opaque(12, 10, 10),  // close to entry 0 but a cluster of its own
      kW,                  // white: never a cluster
      {50, 50, 50, 100},   // below half alpha
      opaque(10, 10, 10),  // same colour as entry 0: shares its cluster
      opaque(90, 0, 0),    // unused
  };
  // Entry 0 is used twice and entry 4 once, so the (10, 10, 10) cluster counts 3. White is used
  // three times and entry 3 once, and neither is counted.
  const tracelib::Image img = palettedImage(palette, {{0, 1, 2, 3}, {4, 0, 2, 2}});
  EXPECT_EQ(clustersOf(img), (std::vector<ClusterView>{{{10, 10, 10}, 3, {10, 10, 10}},
                                                       {{12, 10, 10}, 1, {12, 10, 10}}}));
}

// Colours at least 15 apart pairwise: grid steps of 28 in R, 20 in G and 45
// in B each give a distance of at least 15 on their own.
std::vector<NRGBA8> distinctColors(size_t n) {
  std::vector<NRGBA8> out;
  // The grid holds 10 × 13 × 6 = 780 colours, blue varying fastest; every loop stops once n are
  // made.
  for (int r = 0; r <= 252 && out.size() < n; r += 28) {
    for (int g = 0; g <= 240 && out.size() < n; g += 20) {
      for (int b = 0; b <= 225 && out.size() < n; b += 45) {
        out.push_back(opaque(static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                             static_cast<uint8_t>(b)));
      }
    }
  }
  return out;
}

TEST(CollectColors, LimitOf256ClustersForPixelImages) {
  const std::string limit =
      "image contains more than 256 unique colors, which exceeds the limit for color splitting";
  auto atLimit = collectColors(nrgbaImage({distinctColors(256)}), kEnglish);
  ASSERT_TRUE(atLimit.ok());
  EXPECT_EQ(atLimit.value().size(), 256u);

  std::vector<NRGBA8> over = distinctColors(257);
  // Still 257 colours after the three whites, so the limit is passed.
  over.insert(over.begin(), 3, kW);  // white around does not change the count
  auto tooMany = collectColors(nrgbaImage({over}), kEnglish);
  ASSERT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.error().text(), limit);

  // The printer's language selects the text of the same error.
  auto japanese = collectColors(nrgbaImage({over}), Printer(Language::Japanese));
  ASSERT_FALSE(japanese.ok());
  EXPECT_EQ(japanese.error().text(),
            "画像に256色を超えるユニークな色が含まれています。これはカラー分解の制限を超えています");
}

TEST(CollectColors, FullPaletteOfCloseColoursIsAccepted) {
  std::vector<NRGBA8> palette;
  std::vector<uint8_t> row;
  for (int i = 0; i < 256; ++i) {
    // Neighbouring entries differ by 1 in red and in blue yet each stays its own cluster; key 7
    // being (7, 0, 1) shows entry order is kept.
    palette.push_back(opaque(static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i % 2)));
    row.push_back(static_cast<uint8_t>(i));
  }
  auto table = collectColors(palettedImage(palette, {row}), kEnglish);
  ASSERT_TRUE(table.ok());
  EXPECT_EQ(table.value().size(), 256u);
  EXPECT_EQ(table.value().keys()[7], (RGB{7, 0, 1}));
}

}  // namespace
}  // namespace curvelle
