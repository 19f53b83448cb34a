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

namespace tracelib {

enum class PixelFormat {
  Gray,      // 1 byte: Y
  Gray16,    // 2 bytes: Y (big-endian)
  NRGBA,     // 4 bytes: R, G, B, A; colour not premultiplied by alpha
  RGBA,      // 4 bytes: R, G, B, A; colour premultiplied by alpha
  Paletted,  // 1 byte: index into Palette
  RGBA64,    // 8 bytes: R, G, B, A as 16-bit big-endian, premultiplied (every other form)
};

int bytesPerPixel(PixelFormat format);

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

struct Image {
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

}  // namespace tracelib
