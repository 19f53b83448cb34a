// The header test on real files made by ImageMagick, and on hand-made headers.
#include "file_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace dropdeck {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// One image made by the convert command. The row's arguments and coder prefix build the image,
// headerOffset and headerValue confirm the header it produced, and accepted is the expected
// fileTest result.
struct ConvertedCase {
  const char* label;
  const char* convertArgs;  // everything but the output file
  const char* format;       // output coder prefix
  const char* fileName;     // the name does not matter, only the content
  int headerOffset;         // a header byte that proves the fixture is what it claims
  int headerValue;
  bool accepted;
};

void PrintTo(const ConvertedCase& c, std::ostream* os) { *os << c.label; }

// BMP: bits per pixel at offset 28. PNG: bit depth at 24, colour type at 25.
const ConvertedCase kConverted[] = {
    {"Bmp24BitRejected", "-size 4x4 xc:red -type TrueColor", "BMP3", "a.bmp", 28, 24, false},
    {"Bmp1BitAccepted", "-size 4x4 pattern:checkerboard -type Bilevel", "BMP3", "a.bmp", 28, 1, true},
    {"Bmp4BitAccepted", "-size 8x8 plasma:fractal -colors 12 -type Palette", "BMP3", "a.bmp", 28, 4, true},
    {"Bmp8BitAccepted", "-size 4x40 gradient: -type Palette", "BMP3", "a.bmp", 28, 8, true},
    {"Bmp8BitV5HeaderAccepted", "-size 4x40 gradient: -type Palette", "BMP", "a.bmp", 28, 8, true},
    {"PngRgbRejected", "-size 4x4 xc:red", "PNG24", "a.png", 25, 2, false},
    {"PngRgbaRejected", "-size 4x4 xc:red -alpha set", "PNG32", "a.png", 25, 6, false},
    {"PngGreyAlphaRejected", "-size 4x4 xc:gray -alpha set -define png:color-type=4", "PNG", "a.png", 25, 4, false},
    {"PngGrey16Rejected", "-size 16x16 gradient: -colorspace Gray -define png:bit-depth=16 -define png:color-type=0", "PNG", "a.png", 24, 16, false},
    {"PngGrey8Accepted", "-size 4x4 xc:gray50 -define png:color-type=0 -define png:bit-depth=8", "PNG", "a.png", 24, 8, true},
    {"PngGrey1Accepted", "-size 4x4 pattern:checkerboard -define png:color-type=0 -define png:bit-depth=1", "PNG", "a.png", 24, 1, true},
    {"PngIndexed1Accepted", "-size 4x4 xc:red -define png:color-type=3 -define png:bit-depth=1", "PNG", "a.png", 24, 1, true},
    {"PngIndexed2Accepted", "-size 4x4 xc:red -define png:color-type=3 -define png:bit-depth=2", "PNG", "a.png", 24, 2, true},
    {"PngIndexed4Accepted", "-size 4x4 xc:red -define png:color-type=3 -define png:bit-depth=4", "PNG", "a.png", 24, 4, true},
    {"PngIndexed8Accepted", "-size 4x4 xc:red -define png:color-type=3 -define png:bit-depth=8", "PNG", "a.png", 24, 8, true},
    {"BmpNamedPngAccepted", "-size 4x40 gradient: -type Palette", "BMP3", "really-a-bmp.png", 28, 8, true},
    {"RgbPngNamedBmpRejected", "-size 4x4 xc:red", "PNG24", "really-a-png.bmp", 25, 2, false},
    {"IndexedPngWithoutExtensionAccepted", "-size 4x4 xc:red -define png:color-type=3", "PNG", "picture", 25, 3, true},
};

// Each row runs the convert command through the shell, so these tests need it installed and on
// PATH.
class ConvertedFileTest : public testing::TestWithParam<ConvertedCase> {};

TEST_P(ConvertedFileTest, JudgedByContent) {
  const ConvertedCase& c = GetParam();
  TempDir dir;
  std::filesystem::path file = dir / c.fileName;
  // The coder prefix, such as BMP3: or PNG24:, picks the output format whatever the file name,
  // which lets rows store one format under the other's extension. The path is single-quoted for
  // the shell.
  std::string command = std::string("convert ") + c.convertArgs + " " + c.format + ":'" +
                        file.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string bytes = readFile(file);
  // The size check keeps the header read on the next line in range.
  ASSERT_GT(bytes.size(), static_cast<size_t>(c.headerOffset));
  // If convert wrote a different depth or colour type than the row expects, for example not 8 at
  // offset 28 for an 8-bit BMP, the row fails as a bad fixture, not as a fileTest result.
  ASSERT_EQ(static_cast<uint8_t>(bytes[c.headerOffset]), c.headerValue) << "fixture: " << command;
  // The decision must follow the content, so BmpNamedPngAccepted and RgbPngNamedBmpRejected get
  // the same answer as their correctly named twins.
  EXPECT_EQ(fileTest(file), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Images, ConvertedFileTest, testing::ValuesIn(kConverted),
                         [](const auto& info) { return std::string(info.param.label); });

// Builds a BMP-like header: the BM signature, zero fill, and bits per pixel as little-endian 16
// bits at offsets 28 and 29. For example, 0x0108 stores 0x08 then 0x01.
std::string bmpHeader(uint16_t bitsPerPixel, size_t size = 30) {
  std::string h(size, '\0');
  h[0] = 'B';
  h[1] = 'M';
  // A size below 30 has no room for the field, which leaves just the signature and zeros.
  if (size >= 30) {
    h[28] = static_cast<char>(bitsPerPixel & 0xFF);
    h[29] = static_cast<char>(bitsPerPixel >> 8);
  }
  return h;
}

std::string pngHeader(uint8_t bitDepth, uint8_t colourType, size_t size = 33) {
  // The 16 leading bytes hold the PNG signature, the IHDR chunk length and its tag. The explicit
  // length of 16 keeps the embedded zero bytes that would otherwise end the literal as a C string.
  std::string h = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(17, '\0');
  h[24] = static_cast<char>(bitDepth);
  h[25] = static_cast<char>(colourType);
  // Cutting the header short serves the truncation rows: 26 keeps the colour type at offset 25 and
  // drops everything after it.
  h.resize(size);
  return h;
}

struct BytesCase {
  const char* label;
  std::string bytes;
  // The refusal text fileRefusal must return; fileTest is expected true exactly when it is empty.
  const char* refusal;  // empty: accepted
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.label; }

// A BMP needs 30 bytes and at most 8 bits per pixel, with 0 accepted, and the field's high byte
// counts toward the depth. A PNG needs 26 bytes; an indexed one passes at any depth and a grey one
// is refused at 16 bits. A PNG cut below 26 bytes gets the generic refusal, not a PNG-specific
// one.
const BytesCase kBytes[] = {
    {"BmpBitsFieldZeroAccepted", bmpHeader(0), ""},
    {"BmpBitsField8Accepted", bmpHeader(8), ""},
    {"BmpBitsField9Rejected", bmpHeader(9), "9-bit BMP: more than 256 colours"},
    {"BmpHighByteCountsRejected", bmpHeader(0x0108), "264-bit BMP: more than 256 colours"},
    {"BmpCut30BytesAccepted", bmpHeader(1, 30), ""},
    {"BmpShorterThan30Rejected", bmpHeader(1, 29), "too short for a BMP image"},
    {"BmpSignatureOnlyRejected", "BM", "too short for a BMP image"},
    {"EmptyFileRejected", "", "empty file"},
    {"PngCut26BytesAccepted", pngHeader(8, 3, 26), ""},
    {"PngShorterThan26Rejected", pngHeader(8, 3, 25), "not a BMP or PNG image"},
    {"PngGrey16RejectedByDepth", pngHeader(16, 0), "16-bit grey PNG: more than 256 greys"},
    {"PngRgbRejected", pngHeader(8, 2), "RGB PNG: more than 256 colours"},
    {"PngRgbaRejected", pngHeader(8, 6), "RGBA PNG: more than 256 colours"},
    {"PngGreyAlphaRejected", pngHeader(8, 4), "grey PNG with alpha: more than 256 colours"},
    {"PngUnknownColourTypeRejected", pngHeader(8, 7), "PNG of unknown colour type 7"},
    {"PngIndexedOddDepthAccepted", pngHeader(16, 3), ""},
    {"PlainTextRejected", "this is not an image at all, honestly", "not a BMP or PNG image"},
};

class BytesFileTest : public testing::TestWithParam<BytesCase> {};

// Every row is written under the same f.png name, so only the bytes decide.
TEST_P(BytesFileTest, JudgedByFirstBytesWithTheReasonForARefusal) {
  const BytesCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "f.png", c.bytes);
  EXPECT_EQ(fileRefusal(dir / "f.png"), c.refusal);
  // fileTest must agree with fileRefusal: true exactly when the refusal text is empty.
  EXPECT_EQ(fileTest(dir / "f.png"), *c.refusal == '\0');
}

INSTANTIATE_TEST_SUITE_P(Headers, BytesFileTest, testing::ValuesIn(kBytes),
                         [](const auto& info) { return std::string(info.param.label); });

// A missing path reports the system error text after "cannot be read:". A directory and a FIFO are
// both refused as "not a file".
TEST(FileTest, RejectsWhatCannotBeRead) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.bmp");
  EXPECT_EQ(fileRefusal(dir / "missing.bmp"), "cannot be read: No such file or directory");
  EXPECT_EQ(fileRefusal(dir / "folder.bmp"), "not a file");
  // A FIFO is refused without blocking on open.
  ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
  EXPECT_EQ(fileRefusal(dir / "pipe.bmp"), "not a file");
}

}  // namespace
}  // namespace dropdeck
