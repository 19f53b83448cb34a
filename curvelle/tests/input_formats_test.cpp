// Formats other than PNG trace to the very document of the same pixels in a
// PNG, in colour and in black and white; a file of several pages traces its
// first and says so.
#include <gtest/gtest.h>

#include <string>

#include "host_shell.h"
#include "run_program.h"

namespace curvelle {
namespace {

using testing::Invocation;
using testing::Outcome;
using testing::ScratchDir;

void make(const ScratchDir& dir, const std::string& command) {
  ASSERT_EQ(testing::runHostShell(dir.path(), command + " 2>&1"), 0) << command;
}

// Flat shapes in four colours with soft edges.
const char* const kShapes =
    "convert -size 96x72 xc:white -fill '#c03030' -draw 'circle 30,36 30,10' -fill '#2040b0' "
    "-draw 'ellipse 66,36 22,28 0,360' -fill '#30a040' -draw 'polygon 10,66 48,42 90,70' ";

struct SameAsPng {
  const char* name;
  std::string makeInput;  // writes in.<ext>
  const char* input;
  const char* option;  // "-C" or the default mode
  // ImageMagick's copy of the pixels: RGB for colour mode, as a palette would
  // order the colours differently.
  const char* png;
};

TEST(InputFormats, TraceToTheDocumentOfTheSamePixelsInAPng) {
  const SameAsPng cases[] = {
      {"rgb tiff in colour", std::string(kShapes) + "-depth 8 -type TrueColor -compress LZW in.tif",
       "in.tif", "-C", "PNG24:same.png"},
      {"lossless webp in colour", std::string(kShapes) + "-define webp:lossless=true in.webp",
       "in.webp", "-C", "PNG24:same.png"},
      {"lossy webp in colour", std::string(kShapes) + "-quality 70 in.webp", "in.webp", "-C",
       "PNG24:same.png"},
      {"bilevel tiff", std::string(kShapes) + "-type Bilevel -compress Group4 in.tif", "in.tif",
       "-k0.5", "same.png"},
  };
  for (const SameAsPng& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir dir;
    make(dir, c.makeInput);
    make(dir, std::string("convert ") + c.input + " " + c.png);
    const Outcome fromInput = testing::runCurvelle(dir, {{c.option, "-o", "-", c.input}});
    const Outcome fromPng = testing::runCurvelle(dir, {{c.option, "-o", "-", "same.png"}});
    ASSERT_EQ(fromInput.status, 0) << fromInput.err;
    ASSERT_EQ(fromPng.status, 0) << fromPng.err;
    EXPECT_NE(fromInput.out.find("<path"), std::string::npos);
    EXPECT_EQ(fromInput.out, fromPng.out);
  }
}

TEST(InputFormats, AMultiPageTiffTracesItsFirstPageWithANotice) {
  const ScratchDir dir;
  make(dir, std::string(kShapes) + "\\( +clone -negate \\) \\( +clone -flip \\) in.tif");
  make(dir, "convert 'in.tif[0]' first.png");
  const struct {
    const char* env;
    const char* notice;
  } cases[] = {
      {"LANG=C", "in.tif: TIFF with 3 pages: traced the first\n"},
      {"LC_ALL=ja", "in.tif: 3ページのTIFFです。最初のページをトレースしました\n"},
  };
  const Outcome first = testing::runCurvelle(dir, {{"-o", "-", "first.png"}});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const auto& c : cases) {
    const Outcome r = testing::runCurvelle(dir, {.args = {"-o", "-", "in.tif"}, .env = {c.env}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.notice);
    EXPECT_EQ(r.out, first.out);
  }
}

}  // namespace
}  // namespace curvelle
