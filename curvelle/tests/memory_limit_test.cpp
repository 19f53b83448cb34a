// The run's memory limit, measured on the program: large inputs end within
// the limit (plus the program's own fixed needs) under CURVELLE_MEMORY_LIMIT,
// whether they are traced or refused, and everyday images fit in 256 MiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace curvelle {
namespace {

using testing::Invocation;
using testing::kRssFactor;
using testing::Outcome;
using testing::ScratchDir;

// The program itself, its libraries, thread stacks and the allocator's slack.
constexpr long kOverheadMiB = 32;

void putLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// An 8-bit BMP of side x side pixels, each one of 256 palette colours at
// random: every colour layer is noise.
std::string noisePaletteBmp(uint32_t side) {
  const uint32_t offset = 14 + 40 + 256 * 4;
  const uint32_t row = (side + 3) / 4 * 4;
  std::string b = "BM";
  putLe(b, offset + row * side, 4);
  putLe(b, 0, 4);
  putLe(b, offset, 4);
  for (uint32_t v : {40u, side, side}) putLe(b, v, 4);
  putLe(b, 1, 2);
  putLe(b, 8, 2);
  for (uint32_t v : {0u, row * side, 2835u, 2835u, 256u, 0u}) putLe(b, v, 4);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 24;
  };
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) b.push_back(static_cast<char>(next()));
    b.push_back('\0');
  }
  b.reserve(b.size() + static_cast<size_t>(row) * side);
  for (uint32_t y = 0; y < side; ++y) {
    for (uint32_t x = 0; x < row; ++x) b.push_back(static_cast<char>(next()));
  }
  return b;
}

// A file of `bytes` that starts with the PNG signature and holds nothing
// else: sparse, so it takes no room on the disk.
void writeSparsePng(const ScratchDir& dir, const std::string& name, off_t bytes) {
  dir.write(name, std::string("\x89PNG\r\n\x1a\n", 8));
  ASSERT_EQ(::truncate((dir / name).c_str(), bytes), 0);
}

struct LargeCase {
  friend void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  // Writes the inputs into dir and gives the arguments.
  std::vector<std::string> (*prepare)(const ScratchDir& dir);
};

const LargeCase kLarge[] = {
    {"colour_noise_of_256_colours",
     [](const ScratchDir& d) {
       d.write("noise.bmp", noisePaletteBmp(3000));
       return std::vector<std::string>{"-C", "noise.bmp"};
     }},
    {"input_file_of_900_MB",
     [](const ScratchDir& d) {
       writeSparsePng(d, "big.png", off_t{900} << 20);
       return std::vector<std::string>{"big.png"};
     }},
    {"two_input_files_of_900_MB",
     [](const ScratchDir& d) {
       writeSparsePng(d, "a.png", off_t{900} << 20);
       writeSparsePng(d, "b.png", off_t{900} << 20);
       return std::vector<std::string>{"a.png", "b.png"};
     }},
    {"upscaled_eight_times",
     [](const ScratchDir& d) {
       d.write("in.bmp", testing::makeGrayBmp(1500, 1500, [](int x, int y) {
                 return static_cast<uint8_t>((x * 7 + y * 13) % 256);
               }));
       return std::vector<std::string>{"-u", "8", "in.bmp"};
     }},
};

class LargeInputs : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeInputs, EndWithinTheMemoryLimit) {
  for (const long limitMiB : {64L, 256L}) {
    SCOPED_TRACE(limitMiB);
    const ScratchDir dir;
    const std::vector<std::string> args = GetParam().prepare(dir);
    const Outcome r = testing::runCurvelle(
        dir, Invocation{.args = args,
                        .env = {"LANG=C", "CURVELLE_MEMORY_LIMIT=" + std::to_string(limitMiB)}});
    // Traced, or refused by the budget: never ended by anything else.
    if (r.status != 0) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("out of memory: the image needs about"), std::string::npos) << r.err;
    }
    EXPECT_LE(r.maxRssKiB, (limitMiB + kOverheadMiB) * 1024 * kRssFactor);
  }
}

INSTANTIATE_TEST_SUITE_P(MemoryLimit, LargeInputs, ::testing::ValuesIn(kLarge),
                         [](const auto& info) { return std::string(info.param.name); });

// Line art, a page of small shapes and a one-pixel checkerboard, the sizes
// of scans and drawings, and a picture of grey shapes in colour mode.
TEST(MemoryLimit, EverydayImagesAreTracedUnder256MiB) {
  const auto rings = [](int x, int y) {
    const int dx = x % 250 - 125, dy = y % 250 - 125;
    const int r2 = dx * dx + dy * dy;
    return r2 < 110 * 110 && r2 > 95 * 95;
  };
  const struct {
    const char* name;
    std::string bmp;
    std::vector<std::string> flags;
  } cases[] = {
      {"rings", testing::makeBmp(2000, 2000, rings), {}},
      {"letters",
       testing::makeBmp(
           2400, 2400,
           [](int x, int y) { return x % 24 < 14 && y % 40 < 28 && (x / 3 + y / 5) % 4 != 0; }),
       {}},
      {"checkerboard",
       testing::makeBmp(1024, 1024, [](int x, int y) { return (x + y) % 2 == 0; }),
       {}},
      {"grey_shapes_in_colour",
       testing::makeGrayBmp(
           1500, 1500,
           [](int x, int y) { return static_cast<uint8_t>((x / 100 * 37 + y / 150 * 91) % 256); }),
       {"-C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    dir.write("in.bmp", c.bmp);
    std::vector<std::string> args = c.flags;
    args.push_back("in.bmp");
    const Outcome r = testing::runCurvelle(
        dir, Invocation{.args = args, .env = {"LANG=C", "CURVELLE_MEMORY_LIMIT=256"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.exists("in.svg"));
  }
}

}  // namespace
}  // namespace curvelle
