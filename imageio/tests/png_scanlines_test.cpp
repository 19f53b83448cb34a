// PNG image data inflated whole: the raw rows back for every filter and pixel
// size, and nothing (libspng decides) for every file not laid out plainly;
// either way the image, the bitmap, or the error, is the one libspng's image
// gives; and the whole data is given back before any row is told, and rows
// are told in batches.
#include "png_scanlines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/black_level.h"
#include "imageio/decode.h"
#include "png_test_files.h"

namespace imageio::decode_testing {
namespace {

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (uint8_t& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

// Rows of rowBytes bytes in blocks of 5 x 3 equal bytes.
std::vector<uint8_t> blocks(size_t rowBytes, uint32_t h, uint32_t seed) {
  const std::vector<uint8_t> values = noise((rowBytes / 5 + 1) * (h / 3 + 1), seed);
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < rowBytes; ++x) out.push_back(values[y / 3 * (rowBytes / 5 + 1) + x / 5]);
  }
  return out;
}

// Filters raw rows as an encoder does: row y with filter (first + y) % 5.
std::vector<uint8_t> filterRows(const std::vector<uint8_t>& raw, size_t rowBytes, size_t bpp,
                                int first) {
  std::vector<uint8_t> out;
  const size_t h = raw.size() / rowBytes;
  for (size_t y = 0; y < h; ++y) {
    const int filter = (first + static_cast<int>(y)) % 5;
    out.push_back(static_cast<uint8_t>(filter));
    for (size_t i = 0; i < rowBytes; ++i) {
      const int a = i >= bpp ? raw[y * rowBytes + i - bpp] : 0;
      const int b = y > 0 ? raw[(y - 1) * rowBytes + i] : 0;
      const int c = y > 0 && i >= bpp ? raw[(y - 1) * rowBytes + i - bpp] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c;
          const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      out.push_back(static_cast<uint8_t>(raw[y * rowBytes + i] - predicted));
    }
  }
  return out;
}

// A byte after the end marker keeps a file from being plain, so libspng
// decodes all of it; it stops reading at the end marker.
std::vector<uint8_t> decodedByLibspng(std::vector<uint8_t> png) {
  png.push_back(0);
  return png;
}

// The whole image and the rows decoded by decodePngBitmap, each against
// libspng's whole image: the same pixels and bitmaps, or the same error.
void expectSameOutcome(const std::vector<uint8_t>& png) {
  auto img = decodePng(png);
  auto reference = decodePng(decodedByLibspng(png));
  ASSERT_EQ(img.ok(), reference.ok());
  if (img.ok()) {
    EXPECT_EQ(img.value().Format, reference.value().Format);
    EXPECT_EQ(img.value().Pix, reference.value().Pix);
  } else {
    EXPECT_EQ(img.error().text(), reference.error().text());
  }
  for (double level : {0.3, 0.5, 0.7}) {
    auto byRows = decodePngBitmap(png, level);
    if (!img.ok()) {
      ASSERT_FALSE(byRows.ok());
      EXPECT_EQ(byRows.error().text(), img.error().text());
      return;
    }
    ASSERT_TRUE(byRows.ok()) << byRows.error().text();
    ASSERT_TRUE(byRows.value().has_value());
    auto whole = tracelib::BitmapFromImage(img.value(), blackLevelTest(level));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(byRows.value()->Map, whole.value().Map) << "level " << level;
  }
}

struct Form {
  const char* name;
  uint8_t depth;
  uint8_t colourType;
  size_t pixelBytes;  // as the filters count them
};

const Form kForms[] = {
    {"grey1", 1, 0, 1},   {"palette4", 4, 3, 1},    {"grey8", 8, 0, 1},
    {"grey16", 16, 0, 2}, {"grey_alpha8", 8, 4, 2}, {"rgb8", 8, 2, 3},
    {"rgba8", 8, 6, 4},   {"rgb16", 16, 2, 6},      {"rgba16", 16, 6, 8},
};

TEST(PngScanlines, UnfilterEveryFilterAtEveryPixelSizeToTheRawRows) {
  constexpr uint32_t w = 13, h = 11;
  const std::vector<Chunk> palette = {{"PLTE", noise(16 * 3, 7)}};
  for (const Form& form : kForms) {
    const PngHeader header{w, h, form.depth, form.colourType};
    const auto rowBytes = static_cast<size_t>(pngRowBytes(header));
    // Each filter comes first once, where the row above is all zeros; noise,
    // and blocks whose flat stretches take the predictors' shortcuts.
    for (int first = 0; first < 10; ++first) {
      SCOPED_TRACE(std::string(form.name) + ", first filter " + std::to_string(first % 5) +
                   (first < 5 ? ", noise" : ", blocks"));
      const std::vector<uint8_t> raw = first < 5
                                           ? noise(rowBytes * h, static_cast<uint32_t>(first + 1))
                                           : blocks(rowBytes, h, static_cast<uint32_t>(first));
      const std::vector<uint8_t> png = makePng(
          w, h, form.depth, form.colourType, form.colourType == 3 ? palette : std::vector<Chunk>{},
          filterRows(raw, rowBytes, form.pixelBytes, first));
      const auto data = findPlainImageData(png, header);
      ASSERT_TRUE(data.has_value());
      auto lines = PngScanlines::inflate(png, *data, header);
      ASSERT_TRUE(lines.has_value());
      for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = lines->unfilterRow(y);
        EXPECT_EQ(
            std::vector<uint8_t>(row, row + rowBytes),
            std::vector<uint8_t>(raw.begin() + y * rowBytes, raw.begin() + (y + 1) * rowBytes))
            << "row " << y;
      }
      expectSameOutcome(png);
    }
  }
}

// 16x6 grey, every filter used; its scanlines and their stored stream.
constexpr uint32_t kW = 16, kH = 6;
const std::vector<uint8_t> kRows = filterRows(noise(kW * kH, 99), kW, 1, 0);
const std::vector<uint8_t> kStream = zlibStored(kRows);

std::vector<uint8_t> part(const std::vector<uint8_t>& v, size_t from, size_t to) {
  return {v.begin() + static_cast<ptrdiff_t>(from), v.begin() + static_cast<ptrdiff_t>(to)};
}

std::vector<uint8_t> greyPng(const std::vector<Chunk>& chunks) {
  return pngOfChunks(kW, kH, 8, 0, chunks);
}

std::vector<uint8_t> streamOf(std::vector<uint8_t> rows) { return zlibStored(rows); }

std::vector<uint8_t> withByte(std::vector<uint8_t> v, size_t at, uint8_t value) {
  v[at] = value;
  return v;
}

std::vector<uint8_t> plusZeros(std::vector<uint8_t> v, size_t n) {
  v.resize(v.size() + n, 0);
  return v;
}

// The checksum of the last chunk of the file, broken.
std::vector<uint8_t> lastChecksumBroken(std::vector<uint8_t> png) {
  png.back() ^= 1;
  return png;
}

// The checksum of the chunk whose payload starts at payloadAt (n bytes), broken.
std::vector<uint8_t> checksumBroken(std::vector<uint8_t> png, size_t payloadAt, size_t n) {
  png[payloadAt + n] ^= 1;
  return png;
}

// The stream split in two chunks at `at` with `between` in the gap.
std::vector<uint8_t> splitBy(size_t at, const Chunk& between) {
  return greyPng({{"IDAT", part(kStream, 0, at)},
                  between,
                  {"IDAT", part(kStream, at, kStream.size())},
                  {"IEND", {}}});
}

struct LayoutCase {
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::vector<uint8_t> png;
  bool plain;     // findPlainImageData finds the data
  bool inflates;  // and it inflates to the scanlines
};

const Chunk kEnd = {"IEND", {}};
// Offset of the first IDAT payload in greyPng: signature, IHDR (25 bytes), length and type.
constexpr size_t kFirstPayload = 8 + 25 + 8;

const std::vector<LayoutCase> kLayouts = {
    {"one_chunk", greyPng({{"IDAT", kStream}, kEnd}), true, true},
    {"stream_over_three_chunks",
     greyPng({{"IDAT", part(kStream, 0, 5)},
              {"IDAT", part(kStream, 5, 40)},
              {"IDAT", part(kStream, 40, kStream.size())},
              kEnd}),
     true, true},
    {"empty_chunk_between", splitBy(9, {"IDAT", {}}), true, true},
    {"text_between", splitBy(30, {"tEXt", {'a', 0, 'b'}}), true, true},
    {"text_after_the_image_data", greyPng({{"IDAT", kStream}, {"tEXt", {'c', 0, 'd'}}, kEnd}), true,
     true},
    {"transparency_after_the_image_data", greyPng({{"IDAT", kStream}, {"tRNS", {0, 9}}, kEnd}),
     false, false},
    {"palette_after_the_image_data", greyPng({{"IDAT", kStream}, {"PLTE", {1, 2, 3}}, kEnd}), false,
     false},
    {"unknown_critical_chunk_between", splitBy(30, {"XXXX", {}}), false, false},
    {"no_end", greyPng({{"IDAT", kStream}}), false, false},
    {"end_with_data", greyPng({{"IDAT", kStream}, {"IEND", {0}}}), false, false},
    {"bytes_after_the_end", plusZeros(greyPng({{"IDAT", kStream}, kEnd}), 1), false, false},
    {"end_checksum_wrong", lastChecksumBroken(greyPng({{"IDAT", kStream}, kEnd})), false, false},
    {"image_data_checksum_wrong",
     checksumBroken(greyPng({{"IDAT", kStream}, kEnd}), kFirstPayload, kStream.size()), false,
     false},
    {"stream_checksum_wrong",
     greyPng({{"IDAT", withByte(kStream, kStream.size() - 1, kStream.back() ^ 1)}, kEnd}), true,
     false},
    {"stream_longer_than_the_image", greyPng({{"IDAT", streamOf(plusZeros(kRows, 1))}, kEnd}), true,
     false},
    {"stream_shorter_than_the_image",
     greyPng({{"IDAT", streamOf(part(kRows, 0, kRows.size() - 1))}, kEnd}), true, false},
    {"bytes_after_the_stream", greyPng({{"IDAT", plusZeros(kStream, 2)}, kEnd}), true, false},
    {"unknown_filter", greyPng({{"IDAT", streamOf(withByte(kRows, (kW + 1) * 2, 5))}, kEnd}), true,
     false},
};

class PngLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PngLayouts, InflateWholeOnlyWhenPlainAndDecodeAsLibspngDoes) {
  const LayoutCase& c = GetParam();
  const PngHeader header{kW, kH, 8, 0};
  const auto data = findPlainImageData(c.png, header);
  ASSERT_EQ(data.has_value(), c.plain);
  if (data) {
    EXPECT_EQ(PngScanlines::inflate(c.png, *data, header).has_value(), c.inflates);
  }
  expectSameOutcome(c.png);
}

INSTANTIATE_TEST_SUITE_P(Decode, PngLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// What a decoder asked of its gate and told its caller, in order; the gate
// refuses the first ask unless grantWhole.
std::vector<std::string> decodeTelling(const std::vector<uint8_t>& png, bool grantWhole) {
  std::vector<std::string> told;
  const DecodeGate gate = [&](const DecodeSize&) -> tracelib::Status {
    told.push_back("ask");
    if (told.size() == 1 && !grantWhole) return tracelib::Error("refused");
    return std::nullopt;
  };
  PngRowDecoder decoder;
  tracelib::Bitmap bm;
  auto opened = decoder.open(png, 0.5, kMaxDecodedPixels, gate, bm);
  EXPECT_TRUE(opened.ok() && opened.value());
  const tracelib::Status status = decoder.decodeRows(
      bm, [&](int64_t n) { told.push_back("rows " + std::to_string(n)); },
      [&](uint64_t n) { told.push_back("released " + std::to_string(n)); });
  if (status) told.push_back(status->text());
  return told;
}

// A whole image asks for the whole data beside its raw rows first (the grey
// image, made once the data is gone, is smaller); refused, it asks for the
// raw rows and the image, and libspng decodes the same pixels in that room.
TEST(PngImageMemory, AsksForTheWholeDataFirstThenForTheRawRowsAndImage) {
  const std::vector<uint8_t> png = greyPng({{"IDAT", kStream}, {"IEND", {}}});
  const uint64_t scanlines = (kW + 1) * kH;
  for (const bool grantWhole : {true, false}) {
    std::vector<uint64_t> asked;
    const DecodeGate gate = [&](const DecodeSize& size) -> tracelib::Status {
      asked.push_back(size.peakBytes);
      if (asked.size() == 1 && !grantWhole) return tracelib::Error("refused");
      return std::nullopt;
    };
    auto img = decodeImage(png, kMaxDecodedPixels, gate);
    ASSERT_TRUE(img.ok()) << img.error().text();
    EXPECT_EQ(img.value().Pix, decodePng(decodedByLibspng(png)).value().Pix);
    const uint64_t raw = uint64_t{kW} * kH;  // as much as the grey image
    const std::vector<uint64_t> expected = grantWhole
                                               ? std::vector<uint64_t>{raw + scanlines}
                                               : std::vector<uint64_t>{raw + scanlines, 2 * raw};
    EXPECT_EQ(asked, expected);
  }
}

// 16x40, one byte a pixel: three batches of rows.
constexpr uint32_t kTallW = 16, kTallH = 40;

// Granted the whole data, the decoder gives it back and then tells the rows;
// refused, it asks again and tells the same batches; either way `last` follows.
void expectToldInBatches(const std::vector<uint8_t>& png, const std::vector<std::string>& last) {
  std::vector<std::string> rows = {"rows 16", "rows 32", "rows 40"};
  rows.insert(rows.end(), last.begin(), last.end());
  const auto after = [&](std::vector<std::string> first) {
    first.insert(first.end(), rows.begin(), rows.end());
    return first;
  };
  EXPECT_EQ(decodeTelling(png, true),
            after({"ask", "released " + std::to_string((kTallW + 1) * kTallH)}));
  EXPECT_EQ(decodeTelling(png, false), after({"ask", "ask"}));
}

// The whole data is granted once and given back before any row is told, so
// that tracing never finds it counted; refused, the rows come one by one in
// the room the second ask names. Either way the rows are told in the same
// batches while later ones are still to decode.
TEST(PngRowDecoderMemory, GivesTheWholeDataBackBeforeTellingRowsInBatches) {
  expectToldInBatches(
      makePng(kTallW, kTallH, 8, 0, {}, filterRows(noise(kTallW * kTallH, 5), kTallW, 1, 0)), {});
}

// A palette index out of range in the last batch is found after the rows
// before it were told; the error still ends decoding, either way.
TEST(PngRowDecoderMemory, PaletteIndexOutOfRangeFailsAfterTheRowsTold) {
  std::vector<uint8_t> indices(kTallW * kTallH, 1);
  indices[kTallW * 35 + 3] = 9;  // two colours in the palette
  expectToldInBatches(makePng(kTallW, kTallH, 8, 3, {{"PLTE", {0, 0, 0, 255, 255, 255}}},
                              filterRows(indices, kTallW, 1, 0)),
                      {"png: palette index out of range"});
}

}  // namespace
}  // namespace imageio::decode_testing
