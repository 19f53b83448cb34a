// A decoded raster image that keeps the pixel form its decoder produced.
//
// Pixels are stored row by row from the top; pixel (x, y) with
// Bounds.MinX <= x < Bounds.MaxX and Bounds.MinY <= y < Bounds.MaxY lives at
// byte offset (y - MinY) * Stride + (x - MinX) * bytesPerPixel(Format).
// Multi-byte samples are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tracelib/export.h"

namespace tracelib {

enum class PixelFormat {
  Gray,      // 1 byte: Y
  Gray16,    // 2 bytes: Y (big-endian)
  NRGBA,     // 4 bytes: R, G, B, A; colour not premultiplied by alpha
  RGBA,      // 4 bytes: R, G, B, A; colour premultiplied by alpha
  Paletted,  // 1 byte: index into Palette
  RGBA64,    // 8 bytes: R, G, B, A as 16-bit big-endian, premultiplied (every other form)
};

TRACELIB_EXPORT int bytesPerPixel(PixelFormat format);

struct Rect {
  int64_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  int64_t width() const { return MaxX - MinX; }
  int64_t height() const { return MaxY - MinY; }
};

// 8-bit colour, not premultiplied (palette entries, NRGBA pixels).
struct NRGBA8 {
  uint8_t R = 0, G = 0, B = 0, A = 0;
};

// 16-bit premultiplied colour: every pixel converts to this.
struct RGBA64Color {
  uint16_t R = 0, G = 0, B = 0, A = 0;
};

// A pixel in its image's own form. Value meaning by Format:
//   Gray: V[0] = Y (8-bit); Gray16: V[0] = Y (16-bit);
//   NRGBA, RGBA: V = R, G, B, A (8-bit each);
//   Paletted: V = the palette entry's R, G, B, A (8-bit, not premultiplied);
//   RGBA64: V = R, G, B, A (16-bit premultiplied).
struct ColorValue {
  PixelFormat Format = PixelFormat::RGBA64;
  uint16_t V[4] = {0, 0, 0, 0};

  // Exact conversion to 16-bit premultiplied components (8-bit x -> x * 0x101;
  // non-premultiplied colour c -> c * a / 0xffff).
  RGBA64Color toRGBA64() const;
};

// Converts a non-premultiplied 8-bit colour exactly to 16-bit premultiplied.
RGBA64Color toRGBA64(NRGBA8 c);

struct TRACELIB_EXPORT Image {
  PixelFormat Format = PixelFormat::RGBA64;
  Rect Bounds;
  size_t Stride = 0;             // bytes per row
  std::vector<uint8_t> Pix;      // Bounds.height() * Stride bytes
  std::vector<NRGBA8> Palette;   // only for Paletted (at most 256 entries)

  // Allocates a zeroed image of the given form and bounds.
  static Image make(PixelFormat format, Rect bounds);

  size_t offset(int64_t x, int64_t y) const;
  ColorValue At(int64_t x, int64_t y) const;       // x, y inside Bounds
  RGBA64Color RGBA64At(int64_t x, int64_t y) const;
  // For Paletted images: the palette index at (x, y).
  uint8_t IndexAt(int64_t x, int64_t y) const { return Pix[offset(x, y)]; }
  // The palette colour of an index; indices past the palette read as opaque
  // black (a palette padded to 256 entries).
  NRGBA8 paletteColor(uint8_t index) const;
};

// Inline: threshold predicates convert every pixel.
namespace imagedetail {
constexpr uint16_t widen(uint16_t v8) { return static_cast<uint16_t>(v8 * 0x101); }
// Non-premultiplied 16-bit colour c with 16-bit alpha a, premultiplied.
constexpr uint16_t premultiply(uint32_t c, uint32_t a) {
  return static_cast<uint16_t>(c * a / 0xffff);
}
}  // namespace imagedetail

inline RGBA64Color toRGBA64(NRGBA8 c) {
  using imagedetail::premultiply;
  using imagedetail::widen;
  const uint32_t a = widen(c.A);
  return {premultiply(widen(c.R), a), premultiply(widen(c.G), a), premultiply(widen(c.B), a),
          static_cast<uint16_t>(a)};
}

inline RGBA64Color ColorValue::toRGBA64() const {
  using imagedetail::widen;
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

}  // namespace tracelib
