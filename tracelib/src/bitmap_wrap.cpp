// Reductions of decoded images to bitmaps through a threshold predicate.
#include <array>

#include "bitmap_bits.h"
#include "tracelib/bitmap.h"

namespace tracelib {

namespace {

bool grayDefault(uint8_t y) { return y < 127; }
bool gray16Default(uint16_t y) { return y < 32767; }
bool colorDefault(NRGBA8 c) { return c.A < 128 || int{c.R} + int{c.G} + int{c.B} < 128; }
bool valueDefault(const ColorValue& v) {
  const RGBA64Color c = v.toRGBA64();
  return c.A < 128 || int64_t{c.R} + int64_t{c.G} + int64_t{c.B} < 128;
}

// True when the pixel store covers the bounds, so that every read stays inside.
bool consistent(const Image& img) {
  const Rect& b = img.Bounds;
  int64_t w = 0;
  int64_t h = 0;
  if (b.MaxX < b.MinX || b.MaxY < b.MinY || __builtin_sub_overflow(b.MaxX, b.MinX, &w) ||
      __builtin_sub_overflow(b.MaxY, b.MinY, &h)) {
    return false;
  }
  if (w == 0 || h == 0) return true;
  uint64_t rowBytes = 0;
  uint64_t total = 0;
  return !__builtin_mul_overflow(static_cast<uint64_t>(w),
                                 static_cast<uint64_t>(bytesPerPixel(img.Format)), &rowBytes) &&
         rowBytes <= img.Stride &&
         !__builtin_mul_overflow(static_cast<uint64_t>(h - 1), uint64_t{img.Stride}, &total) &&
         total + rowBytes <= img.Pix.size();
}

// Calls black(c, r) once per pixel, rows from the top, and sets the pixels it
// answers true for; image row r becomes bitmap row h - 1 - r.
template <class Black>
Result<Bitmap> reduce(const Image& img, PixelFormat expected, bool anyFormat, Black black) {
  if (!anyFormat && img.Format != expected) return Error("unsupported image format");
  if (!consistent(img)) return Error("invalid image");
  const int64_t w = img.Bounds.width();
  const int64_t h = img.Bounds.height();
  Result<Bitmap> result = NewBitmap(w, h);
  if (!result) return result;
  Bitmap& bm = result.value();
  for (int64_t r = 0; r < h; ++r) {
    Word* row = bm.Map.data() + (h - 1 - r) * bm.Dy;
    for (int64_t c = 0; c < w; ++c) {
      if (black(img.Bounds.MinX + c, img.Bounds.MinY + r)) row[c >> 6] |= detail::pixelMask(c);
    }
  }
  return result;
}

uint8_t gray(const Image& img, int64_t x, int64_t y) { return img.Pix[img.offset(x, y)]; }

uint16_t gray16(const Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.Pix.data() + img.offset(x, y);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

NRGBA8 rgba8(const Image& img, int64_t x, int64_t y) {
  const uint8_t* p = img.Pix.data() + img.offset(x, y);
  return {p[0], p[1], p[2], p[3]};
}

ColorValue valueOf(PixelFormat format, NRGBA8 c) {
  ColorValue v;
  v.Format = format;
  v.V[0] = c.R;
  v.V[1] = c.G;
  v.V[2] = c.B;
  v.V[3] = c.A;
  return v;
}

ColorValue valueOf(PixelFormat format, uint16_t y) {
  ColorValue v;
  v.Format = format;
  v.V[0] = y;
  return v;
}

// A reduction of one pixel form: the caller's predicate, or the default one.
template <class T, class Pred>
Result<Bitmap> reduceForm(const Image& img, PixelFormat format,
                          T (*read)(const Image&, int64_t, int64_t), const Pred& pred,
                          bool (*byDefault)(T)) {
  if (!pred) {
    return reduce(img, format, false,
                  [&](int64_t x, int64_t y) { return byDefault(read(img, x, y)); });
  }
  return reduce(img, format, false, [&](int64_t x, int64_t y) { return pred(read(img, x, y)); });
}

}  // namespace

Result<Bitmap> BitmapFromGray(const Image& img, const GrayPredicate& pred) {
  return reduceForm(img, PixelFormat::Gray, gray, pred, grayDefault);
}

Result<Bitmap> BitmapFromGray16(const Image& img, const Gray16Predicate& pred) {
  return reduceForm(img, PixelFormat::Gray16, gray16, pred, gray16Default);
}

Result<Bitmap> BitmapFromNRGBA(const Image& img, const ColorPredicate& pred) {
  return reduceForm(img, PixelFormat::NRGBA, rgba8, pred, colorDefault);
}

Result<Bitmap> BitmapFromRGBA(const Image& img, const ColorPredicate& pred) {
  return reduceForm(img, PixelFormat::RGBA, rgba8, pred, colorDefault);
}

Result<Bitmap> BitmapFromImage(const Image& img, const ValuePredicate& pred) {
  const PixelFormat f = img.Format;
  switch (f) {
    case PixelFormat::Gray:
      if (!pred) return BitmapFromGray(img, nullptr);
      return BitmapFromGray(img, [&](uint8_t y) { return pred(valueOf(f, y)); });
    case PixelFormat::Gray16:
      if (!pred) return BitmapFromGray16(img, nullptr);
      return BitmapFromGray16(img, [&](uint16_t y) { return pred(valueOf(f, y)); });
    case PixelFormat::NRGBA:
      if (!pred) return BitmapFromNRGBA(img, nullptr);
      return BitmapFromNRGBA(img, [&](NRGBA8 c) { return pred(valueOf(f, c)); });
    case PixelFormat::RGBA:
      if (!pred) return BitmapFromRGBA(img, nullptr);
      return BitmapFromRGBA(img, [&](NRGBA8 c) { return pred(valueOf(f, c)); });
    case PixelFormat::Paletted:
    case PixelFormat::RGBA64:
      break;
  }
  if (pred) {
    return reduce(img, f, true, [&](int64_t x, int64_t y) { return pred(img.At(x, y)); });
  }
  if (f == PixelFormat::Paletted) {
    // The default answer depends only on the index.
    std::array<bool, 256> black{};
    for (int i = 0; i < 256; ++i) {
      black[i] = valueDefault(valueOf(f, img.paletteColor(static_cast<uint8_t>(i))));
    }
    return reduce(img, f, true, [&](int64_t x, int64_t y) { return black[gray(img, x, y)]; });
  }
  return reduce(img, f, true, [&](int64_t x, int64_t y) { return valueDefault(img.At(x, y)); });
}

}  // namespace tracelib
