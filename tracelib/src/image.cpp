// Decoded images: pixel addressing and exact colour conversions.
#include "tracelib/image.h"

#include "tracelib/large_buffers.h"

namespace tracelib {

namespace {

// Reads a big-endian 16-bit value: bytes 0x12 and 0x34 give 0x1234.
uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

int bytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Gray:
    case PixelFormat::Paletted:
      return 1;
    case PixelFormat::Gray16:
      return 2;
    case PixelFormat::NRGBA:
    case PixelFormat::RGBA:
      return 4;
    case PixelFormat::RGBA64:
      return 8;
  }
  // A value outside the listed formats gets 8, the largest size.
  return 8;
}

Image Image::make(PixelFormat format, Rect bounds) {
  Image img;
  img.Format = format;
  img.Bounds = bounds;
  // Empty or inverted bounds count as zero, so Pix then holds no bytes.
  const int64_t w = bounds.width() > 0 ? bounds.width() : 0;
  const int64_t h = bounds.height() > 0 ? bounds.height() : 0;
  img.Stride = static_cast<size_t>(w) * static_cast<size_t>(bytesPerPixel(format));
  ReserveLarge(img.Pix, img.Stride * static_cast<size_t>(h));
  img.Pix.assign(img.Stride * static_cast<size_t>(h), 0);
  return img;
}

// No bounds check is made here; At checks the bounds before it calls this.
size_t Image::offset(int64_t x, int64_t y) const {
  return static_cast<size_t>(y - Bounds.MinY) * Stride +
         static_cast<size_t>(x - Bounds.MinX) * static_cast<size_t>(bytesPerPixel(Format));
}

ColorValue Image::At(int64_t x, int64_t y) const {
  ColorValue c;
  c.Format = Format;
  // A point outside the bounds returns a value with only Format set.
  if (x < Bounds.MinX || x >= Bounds.MaxX || y < Bounds.MinY || y >= Bounds.MaxY) return c;
  const uint8_t* p = Pix.data() + offset(x, y);
  switch (Format) {
    case PixelFormat::Gray:
      c.V[0] = p[0];
      break;
    case PixelFormat::Gray16:
      c.V[0] = load16(p);
      break;
    case PixelFormat::NRGBA:
    case PixelFormat::RGBA:
      for (int i = 0; i < 4; ++i) c.V[i] = p[i];
      break;
    case PixelFormat::Paletted: {
      // A paletted pixel is expanded through the palette into four channels.
      const NRGBA8 e = paletteColor(p[0]);
      c.V[0] = e.R;
      c.V[1] = e.G;
      c.V[2] = e.B;
      c.V[3] = e.A;
      break;
    }
    case PixelFormat::RGBA64:
      // Each of the four channels takes two big-endian bytes.
      for (int i = 0; i < 4; ++i) c.V[i] = load16(p + 2 * i);
      break;
  }
  return c;
}

NRGBA8 Image::paletteColor(uint8_t index) const {
  // An index past the end of the palette gives opaque black.
  return index < Palette.size() ? Palette[index] : NRGBA8{0, 0, 0, 255};
}

RGBA64Color Image::RGBA64At(int64_t x, int64_t y) const { return At(x, y).toRGBA64(); }

}  // namespace tracelib
