// The distance function behind the written coordinates gives the same bits
// on every system: each expected value is what glibc's hypot returns, which
// MinGW's does not for the first six rows (and a correctly rounded one would
// not for the seventh).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tracelib/hypot.h"

namespace {

struct HypotCase {
  double x, y, expected;
};

TEST(PortableHypot, GivesTheSameBitsAsGlibcOnEverySystem) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const HypotCase cases[] = {
      {-0x1.0df645a1cac08p+7, -0x1.cccb11ec3418cp+4, 0x1.1409ce27c3daap+7},
      {-0x1.a3ad4fdf3b646p+8, -0x1.4c415cb3ac704p+6, 0x1.abd173686736p+8},
      {0x1.7ca3d70a3d7p+3, 0x1.716ba4597c5ap+4, 0x1.9f904ecf6bdc4p+4},
      {0x1.2febff1bf5b4ep+1, 0x1.2b25a25f8c7ep-1, 0x1.38fcf4b00cd36p+1},
      {0x1.afefdf3b645a2p+9, 0x1.3de7387a8dd66p+6, 0x1.b1c2d600b2fadp+9},
      {0x1.d1074bc6a7efap+9, -0x1.e9aa94c1cad66p+5, 0x1.d208d27c70d57p+9},
      {0x1.4ae7a8cf57555p-1, 0x1.613085b55e3b4p+0, 0x1.8605b3354143dp+0},
      {3, -4, 5},
      {0, -0.0, 0},
      {0x1p-1074, 0x1p-1074, 0x1p-1074},
      {0x1.fffffffffffffp+1023, 0x1p+1000, kInf},
      {1e300, 1e300, 0x1.0e4d50f99b211p+997},
      {1, 0x1p-60, 1},
      {kInf, std::nan(""), kInf},
  };
  for (const HypotCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.x << ", " << c.y);
    EXPECT_EQ(tracelib::hypot(c.x, c.y), c.expected);
    EXPECT_EQ(tracelib::hypot(c.y, c.x), c.expected);
  }
  EXPECT_TRUE(std::isnan(tracelib::hypot(std::nan(""), 1)));
}

#ifdef __GLIBC__
// Where the written documents are the reference, the function is glibc's
// own, to the bit, over coordinates of every size and sign.
TEST(PortableHypot, MatchesGlibcOverASweepOfCoordinates) {
  uint64_t state = 88172645463325252u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  int differing = 0;
  for (int i = 0; i < 1000000; ++i) {
    const double scale = std::ldexp(1.0, static_cast<int>(next() * 80) - 40);
    const double x = (next() - 0.5) * scale;
    const double y = (next() - 0.5) * scale * (i % 3 == 0 ? 1e-6 : 1);
    if (tracelib::hypot(x, y) != std::hypot(x, y)) ++differing;
  }
  EXPECT_EQ(differing, 0);
}
#endif

}  // namespace
