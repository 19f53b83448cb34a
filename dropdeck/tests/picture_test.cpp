/*
 * Checks three things: that toRgba turns tracelib images into packed, unpremultiplied 8-bit RGBA
 * pictures; that the embedded drop-zone BMP decodes to the expected picture; and that malformed
 * input yields nothing. makeImage builds zero-filled images whose rows may carry extra padding
 * bytes, so the tests can show that padding never reaches the output.
 */
#include "picture.h"

#include <gtest/gtest.h>

#include "embedded/dd_bmp.h"

namespace dropdeck {
namespace {

using tracelib::Image;
using tracelib::PixelFormat;

// Stride is w * bytesPerPixel + padding, so a 3x1 paletted image with padding 2 has a stride of 5
// and a Pix of 5 zero bytes.
Image makeImage(PixelFormat format, int w, int h, size_t bytesPerPixel, size_t padding = 0) {
  Image img;
  img.Format = format;
  img.Bounds = {0, 0, w, h};
  img.Stride = w * bytesPerPixel + padding;
  img.Pix.assign(img.Stride * h, 0);
  return img;
}

std::vector<uint8_t> rgba(std::initializer_list<uint8_t> bytes) { return bytes; }

TEST(ToRgba, PalettedImageTakesPaletteColours) {
  Image img = makeImage(PixelFormat::Paletted, 3, 1, 1, 2);
  img.Palette = {{10, 20, 30, 255}, {200, 100, 0, 255}};
  // The expected output gives index 7 all-zero RGBA, and the two padding bytes of 99 appear
  // nowhere in it.
  img.Pix = {1, 0, 7, 99, 99};  // index 7 is past the palette; padding follows
  auto pic = toRgba(img);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->Width, 3);
  EXPECT_EQ(pic->Height, 1);
  EXPECT_EQ(pic->Pixels, rgba({200, 100, 0, 255, 10, 20, 30, 255, 0, 0, 0, 0}));
}

TEST(ToRgba, OtherFormatsUnpremultiplied) {
  Image grey = makeImage(PixelFormat::Gray, 1, 2, 1);
  grey.Pix = {0x40, 0xC0};
  EXPECT_EQ(toRgba(grey)->Pixels, rgba({0x40, 0x40, 0x40, 255, 0xC0, 0xC0, 0xC0, 255}));

  Image premultiplied = makeImage(PixelFormat::RGBA, 1, 1, 4);
  premultiplied.Pix = {64, 32, 0, 128};
  // Alpha 128 roughly doubles each channel on unpremultiplying: 64 becomes 128 and 32 becomes 64.
  EXPECT_EQ(toRgba(premultiplied)->Pixels, rgba({128, 64, 0, 128}));

  Image wide = makeImage(PixelFormat::RGBA64, 1, 1, 8);
  wide.Pix = {0x80, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80, 0x00};
  // Components are big-endian 16-bit: R 0x8000 over alpha 0x8000 gives 255, G 0x4000 gives 128,
  // and alpha keeps its top byte, 128.
  EXPECT_EQ(toRgba(wide)->Pixels, rgba({255, 128, 0, 128}));
}

TEST(ToRgba, RefusesBufferShorterThanBounds) {
  Image img = makeImage(PixelFormat::NRGBA, 4, 4, 4);
  // One byte short of Stride * height is enough to refuse the image.
  img.Pix.resize(img.Pix.size() - 1);
  EXPECT_FALSE(toRgba(img));
  Image empty = makeImage(PixelFormat::Gray, 0, 0, 1);
  EXPECT_FALSE(toRgba(empty));
}

TEST(DropZonePicture, IsAn8BitPaletteBmpOf280By220) {
  std::string_view bmp = embedded::dd_bmp();
  ASSERT_GE(bmp.size(), 54u);
  // Reads a little-endian 16-bit header field; offset 28 holds bits per pixel and offset 30 the
  // low half of the compression field.
  auto u16 = [&](size_t at) { return static_cast<uint8_t>(bmp[at]) | static_cast<uint8_t>(bmp[at + 1]) << 8; };
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u16(28), 8) << "bits per pixel";
  EXPECT_EQ(u16(30), 0) << "uncompressed";
  auto pic = dropZonePicture();
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->Width, 280);
  EXPECT_EQ(pic->Height, 220);
  // Top-left corner: the grey panel, opaque.
  EXPECT_EQ(std::vector<uint8_t>(pic->Pixels.begin(), pic->Pixels.begin() + 4),
            rgba({0xd9, 0xd9, 0xd9, 255}));
}

TEST(DecodePicture, GarbageGivesNothing) {
  const uint8_t junk[] = {'B', 'M', 1, 2, 3};
  EXPECT_FALSE(decodePicture(junk));
}

}  // namespace
}  // namespace dropdeck
