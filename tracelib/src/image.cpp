// Decoded images: pixel addressing and exact colour conversions.
#include "tracelib/image.h"

namespace tracelib {

namespace {

constexpr uint16_t widen(uint16_t v8) { return static_cast<uint16_t>(v8 * 0x101); }

// Non-premultiplied 16-bit colour c with 16-bit alpha a, premultiplied.
constexpr uint16_t premultiply(uint32_t c, uint32_t a) {
  return static_cast<uint16_t>(c * a / 0xffff);
}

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
  return 8;
}

RGBA64Color toRGBA64(NRGBA8 c) {
  const uint32_t a = widen(c.A);
  return {premultiply(widen(c.R), a), premultiply(widen(c.G), a), premultiply(widen(c.B), a),
          static_cast<uint16_t>(a)};
}

RGBA64Color ColorValue::toRGBA64() const {
  switch (Format) {
    case PixelFormat::Gray: {
      const uint16_t y = widen(V[0]);
      return {y, y, y, 0xffff};
    }
    case PixelFormat::Gray16:
      return {V[0], V[0], V[0], 0xffff};
    case PixelFormat::NRGBA:
    case PixelFormat::Paletted:
      return tracelib::toRGBA64(NRGBA8{static_cast<uint8_t>(V[0]), static_cast<uint8_t>(V[1]),
                                       static_cast<uint8_t>(V[2]), static_cast<uint8_t>(V[3])});
    case PixelFormat::RGBA:
      return {widen(V[0]), widen(V[1]), widen(V[2]), widen(V[3])};
    case PixelFormat::RGBA64:
      break;
  }
  return {V[0], V[1], V[2], V[3]};
}

Image Image::make(PixelFormat format, Rect bounds) {
  Image img;
  img.Format = format;
  img.Bounds = bounds;
  const int64_t w = bounds.width() > 0 ? bounds.width() : 0;
  const int64_t h = bounds.height() > 0 ? bounds.height() : 0;
  img.Stride = static_cast<size_t>(w) * static_cast<size_t>(bytesPerPixel(format));
  img.Pix.assign(img.Stride * static_cast<size_t>(h), 0);
  return img;
}

size_t Image::offset(int64_t x, int64_t y) const {
  return static_cast<size_t>(y - Bounds.MinY) * Stride +
         static_cast<size_t>(x - Bounds.MinX) * static_cast<size_t>(bytesPerPixel(Format));
}

ColorValue Image::At(int64_t x, int64_t y) const {
  ColorValue c;
  c.Format = Format;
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
      const NRGBA8 e = paletteColor(p[0]);
      c.V[0] = e.R;
      c.V[1] = e.G;
      c.V[2] = e.B;
      c.V[3] = e.A;
      break;
    }
    case PixelFormat::RGBA64:
      for (int i = 0; i < 4; ++i) c.V[i] = load16(p + 2 * i);
      break;
  }
  return c;
}

NRGBA8 Image::paletteColor(uint8_t index) const {
  return index < Palette.size() ? Palette[index] : NRGBA8{0, 0, 0, 255};
}

RGBA64Color Image::RGBA64At(int64_t x, int64_t y) const { return At(x, y).toRGBA64(); }

}  // namespace tracelib
