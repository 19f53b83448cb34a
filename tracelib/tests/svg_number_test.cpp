// Numbers in path data: the quick two-decimal formatting must agree exactly
// with correctly rounded "%.2f" (ties to even on the exact binary value).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "backend_svg.h"

namespace tracelib::detail {
namespace {

std::string exact(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

std::string quick(double v) {
  std::string out;
  appendFixed(out, v, 2);
  return out;
}

TEST(SvgNumber, TwoDecimalsMatchCorrectRounding) {
  const double inf = std::numeric_limits<double>::infinity();
  const double big = 0x1p38;  // where the quick path hands over
  std::vector<double> values{
      0.0,    0.004,  -0.004,  0.005,   -0.005,    0.125,
      -0.125, 0.375,  2.675,   1.005,   0.995,     9.995,
      99.995, 1e-300, -1e-300, 123.456, big / 100, -big / 100,
      big,    1e15,   -1e300,  inf,     -inf,      std::numeric_limits<double>::quiet_NaN()};
  // Binary ties (k/8), decimal near-ties (k/200) and their neighbours.
  for (int k = -4000; k <= 4000; ++k) {
    for (const double v : {k / 8.0, k / 200.0, k / 200.0 + 1e-9, 3000.0 + k / 200.0}) {
      values.push_back(v);
      values.push_back(std::nextafter(v, 1e300));
      values.push_back(std::nextafter(v, -1e300));
    }
  }
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const double scale = std::pow(10.0, static_cast<double>(i % 12) - 3);
    values.push_back(std::uniform_real_distribution<double>(-scale, scale)(rng));
  }
  for (const double v : values) {
    ASSERT_EQ(quick(v), exact(v)) << std::hexfloat << v;
  }
}

// Zero has one form; a negative value that rounds to zero keeps its sign,
// as "%.2f" writes it.
TEST(SvgNumber, NegativeZeroIsWrittenAsZero) {
  EXPECT_EQ(quick(-0.0), "0.00");
  EXPECT_EQ(quick(-0.004), "-0.00");
  std::string out;
  appendFixed(out, -0.0, 6);
  EXPECT_EQ(out, "0.000000");
}

TEST(SvgNumber, OtherPrecisionsAreExact) {
  for (const double v : {0.5, 2.5, 1.0 / 3, -7.25e6, 0.0000005}) {
    for (const int precision : {0, 6}) {
      std::string out;
      appendFixed(out, v, precision);
      char buf[400];
      const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
      EXPECT_EQ(out, std::string(buf, r.ptr)) << v << " " << precision;
    }
  }
}

}  // namespace
}  // namespace tracelib::detail
