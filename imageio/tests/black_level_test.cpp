/*
 * Pins down isBlack on premultiplied 16-bit colours and the predicate blackLevelTest builds for
 * each pixel form. The cases show the rule: R + G + B must not exceed level * 3 * 65535 (98302.5
 * at level 0.5), and alpha must be at least 0x8000 whatever the level.
 */
#include "imageio/black_level.h"

#include <gtest/gtest.h>

namespace imageio {
namespace {

using tracelib::ColorValue;
using tracelib::NRGBA8;
using tracelib::PixelFormat;
using tracelib::RGBA64Color;

TEST(BlackLevel, HalfTransparentGreyIsJudgedOnPremultipliedComponents) {
  // 128 widens to 32896 and, scaled by alpha 32896 / 65535, to 16512 per channel: 3 * 16512 =
  // 49536, with alpha 32896 just over half.
  const RGBA64Color c = tracelib::toRGBA64(NRGBA8{128, 128, 128, 128});
  EXPECT_EQ(uint32_t{c.R} + c.G + c.B, 49536u);
  EXPECT_TRUE(isBlack(c, 0.5));
  EXPECT_FALSE(isBlack(tracelib::toRGBA64(NRGBA8{128, 128, 128, 127}), 0.5));  // alpha below half
  EXPECT_FALSE(isBlack(tracelib::toRGBA64(NRGBA8{128, 128, 128, 255}), 0.5));  // sum 98688
}

struct LevelCase {
  const char* what;
  RGBA64Color color;
  double level;
  bool black;
};

TEST(BlackLevel, BoundariesOfLevelAndAlpha) {
  // The first two sums are 98302 and 98303, on either side of 98302.5.
  const LevelCase cases[] = {
      {"sum on the default bound 98302.5 rounded down", {65535, 32767, 0, 65535}, 0.5, true},
      {"sum just above the default bound", {65535, 32768, 0, 65535}, 0.5, false},
      {"white is black only at level 1", {65535, 65535, 65535, 65535}, 1.0, true},
      {"white below level 1", {65535, 65535, 65535, 65535}, 0.999, false},
      {"level 0: pure black", {0, 0, 0, 65535}, 0.0, true},
      {"level 0: any colour", {0, 0, 1, 65535}, 0.0, false},
      {"negative level: nothing", {0, 0, 0, 65535}, -0.01, false},
      {"alpha exactly half", {0, 0, 0, 0x8000}, 0.5, true},
      {"alpha just below half", {0, 0, 0, 0x7fff}, 1.0, false},
      {"level above 1 still needs alpha", {65535, 65535, 65535, 0}, 2.0, false},
  };
  for (const LevelCase& c : cases) {
    EXPECT_EQ(isBlack(c.color, c.level), c.black) << c.what;
  }
}

TEST(BlackLevel, PredicateConvertsEveryPixelForm) {
  auto value = [](PixelFormat f, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    ColorValue v;
    v.Format = f;
    v.V[0] = a;
    v.V[1] = b;
    v.V[2] = c;
    v.V[3] = d;
    return v;
  };
  const tracelib::ValuePredicate atHalf = blackLevelTest(0.5);
  // Grey widens by 0x101: 127 gives 3 * 32639 = 97917, under the bound, and grey has full alpha.
  EXPECT_TRUE(atHalf(value(PixelFormat::Gray, 127, 0, 0, 0)));
  EXPECT_FALSE(atHalf(value(PixelFormat::Gray, 128, 0, 0, 0)));  // 128 * 0x101 * 3 > 98302.5
  EXPECT_TRUE(atHalf(value(PixelFormat::Gray16, 32767, 0, 0, 0)));
  EXPECT_FALSE(atHalf(value(PixelFormat::Gray16, 32768, 0, 0, 0)));
  // Non-premultiplied and paletted values of 128 at alpha 128 are expected to be judged like the
  // half-transparent grey above.
  EXPECT_TRUE(atHalf(value(PixelFormat::NRGBA, 128, 128, 128, 128)));
  EXPECT_TRUE(atHalf(value(PixelFormat::Paletted, 128, 128, 128, 128)));
  EXPECT_FALSE(atHalf(value(PixelFormat::RGBA, 64, 64, 64, 127)));  // premultiplied, alpha too low
  EXPECT_TRUE(atHalf(value(PixelFormat::RGBA, 64, 64, 64, 128)));
  // The same half grey given directly in premultiplied 16 bits.
  EXPECT_TRUE(atHalf(value(PixelFormat::RGBA64, 16512, 16512, 16512, 32896)));
}

}  // namespace
}  // namespace imageio
