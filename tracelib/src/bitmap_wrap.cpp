// Reductions of decoded images to bitmaps through a threshold predicate.
#include <algorithm>
#include <array>
#include <vector>

#include "bitmap_bits.h"
#include "tracelib/bitmap.h"

namespace tracelib {

namespace {

// Lambdas rather than functions, so that the reductions inline them.
constexpr auto grayDefault = [](uint8_t y) { return y < 127; };
constexpr auto gray16Default = [](uint16_t y) { return y < 32767; };
constexpr auto colorDefault = [](NRGBA8 c) {
  return c.A < 128 || int{c.R} + int{c.G} + int{c.B} < 128;
};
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

// Calls black(p, x, y) once per pixel, rows from the top and left to right,
// with p the pixel's bytes and (x, y) its image coordinates; image row r
// becomes bitmap row h - 1 - r. Rows are read once and written a word at a
// time. With a parallel loop, bands of rows may run at once and in any order.
template <class Black>
Result<Bitmap> reduce(const Image& img, PixelFormat expected, bool anyFormat, Black black,
                      const ParallelFor* parallel = nullptr) {
  if (!anyFormat && img.Format != expected) {
    return Error(Errc::UnsupportedFormat, "unsupported image format");
  }
  if (!consistent(img)) return Error(Errc::InvalidArgument, "invalid image");
  const int64_t w = img.Bounds.width();
  const int64_t h = img.Bounds.height();
  Result<Bitmap> result = NewBitmap(w, h);
  if (!result || w == 0) return result;
  Bitmap& bm = result.value();
  const auto bpp = static_cast<size_t>(bytesPerPixel(img.Format));
  auto rows = [&](int64_t first, int64_t last) {
    for (int64_t r = first; r < last; ++r) {
      Word* row = bm.Map.data() + (h - 1 - r) * bm.Dy;
      const uint8_t* p = img.Pix.data() + static_cast<size_t>(r) * img.Stride;
      const int64_t y = img.Bounds.MinY + r;
      for (int64_t c0 = 0; c0 < w; c0 += 64) {
        const int64_t end = std::min<int64_t>(w - c0, 64);
        Word word = 0;
        for (int64_t b = 0; b < end; ++b, p += bpp) {
          word |= Word{black(p, img.Bounds.MinX + c0 + b, y)} << (63 - b);
        }
        row[c0 >> 6] = word;
      }
    }
  };
  constexpr int64_t bandRows = 32;  // a band writes only its own rows' words
  if (parallel == nullptr || !*parallel || h <= bandRows) {
    rows(0, h);
  } else {
    (*parallel)((h + bandRows - 1) / bandRows,
                [&](int64_t band) { rows(band * bandRows, std::min(h, (band + 1) * bandRows)); });
  }
  return result;
}

constexpr auto gray = [](const uint8_t* p) { return p[0]; };
constexpr auto gray16 = [](const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); };
constexpr auto rgba8 = [](const uint8_t* p) { return NRGBA8{p[0], p[1], p[2], p[3]}; };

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
template <class Read, class Pred, class ByDefault>
Result<Bitmap> reduceForm(const Image& img, PixelFormat format, Read read, const Pred& pred,
                          ByDefault byDefault) {
  if (!pred) {
    return reduce(img, format, false,
                  [&](const uint8_t* p, int64_t, int64_t) { return byDefault(read(p)); });
  }
  return reduce(img, format, false,
                [&](const uint8_t* p, int64_t, int64_t) { return pred(read(p)); });
}

// BitmapFromImage's wrapper for a specialised form, without a second
// indirection through the specialised function's predicate type.
template <class Read>
Result<Bitmap> reduceValues(const Image& img, Read read, const ValuePredicate& pred,
                            const ParallelFor* parallel) {
  const PixelFormat f = img.Format;
  return reduce(
      img, f, true, [&](const uint8_t* p, int64_t, int64_t) { return pred(valueOf(f, read(p))); },
      parallel);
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

namespace {

Result<Bitmap> fromImage(const Image& img, const ValuePredicate& pred,
                         const ParallelFor* parallel) {
  const PixelFormat f = img.Format;
  if (!pred) {
    switch (f) {
      case PixelFormat::Gray:
        return reduce(
            img, f, true, [](const uint8_t* p, int64_t, int64_t) { return grayDefault(gray(p)); },
            parallel);
      case PixelFormat::Gray16:
        return reduce(
            img, f, true,
            [](const uint8_t* p, int64_t, int64_t) { return gray16Default(gray16(p)); }, parallel);
      case PixelFormat::NRGBA:
      case PixelFormat::RGBA:
        return reduce(
            img, f, true, [](const uint8_t* p, int64_t, int64_t) { return colorDefault(rgba8(p)); },
            parallel);
      case PixelFormat::Paletted: {
        // The default answer depends only on the index.
        std::array<bool, 256> black{};
        for (int i = 0; i < 256; ++i) {
          black[i] = valueDefault(valueOf(f, img.paletteColor(static_cast<uint8_t>(i))));
        }
        return reduce(
            img, f, true, [&](const uint8_t* p, int64_t, int64_t) { return black[*p]; }, parallel);
      }
      case PixelFormat::RGBA64:
        break;
    }
    return reduce(
        img, f, true,
        [&](const uint8_t*, int64_t x, int64_t y) { return valueDefault(img.At(x, y)); }, parallel);
  }
  if (parallel != nullptr) {
    // A pure predicate is asked once per possible value where those are few.
    std::vector<uint8_t> answer;
    if (f == PixelFormat::Gray || f == PixelFormat::Paletted) {
      answer.resize(256);
      for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        answer[v] = pred(f == PixelFormat::Gray ? valueOf(f, uint16_t{v})
                                                : valueOf(f, img.paletteColor(v)));
      }
    } else if (f == PixelFormat::Gray16 && img.Bounds.width() * img.Bounds.height() > 4 * 65536) {
      answer.resize(65536);
      for (int i = 0; i < 65536; ++i) answer[i] = pred(valueOf(f, static_cast<uint16_t>(i)));
    }
    if (f == PixelFormat::Gray16 && !answer.empty()) {
      return reduce(
          img, f, true, [&](const uint8_t* p, int64_t, int64_t) { return answer[gray16(p)] != 0; },
          parallel);
    }
    if (!answer.empty()) {
      return reduce(
          img, f, true, [&](const uint8_t* p, int64_t, int64_t) { return answer[*p] != 0; },
          parallel);
    }
  }
  switch (f) {
    case PixelFormat::Gray:
      return reduceValues(img, gray, pred, parallel);
    case PixelFormat::Gray16:
      return reduceValues(img, gray16, pred, parallel);
    case PixelFormat::NRGBA:
    case PixelFormat::RGBA:
      return reduceValues(img, rgba8, pred, parallel);
    case PixelFormat::Paletted:
    case PixelFormat::RGBA64:
      break;
  }
  return reduce(
      img, f, true, [&](const uint8_t*, int64_t x, int64_t y) { return pred(img.At(x, y)); },
      parallel);
}

}  // namespace

Result<Bitmap> BitmapFromImage(const Image& img, const ValuePredicate& pred) {
  return fromImage(img, pred, nullptr);
}

Result<Bitmap> BitmapFromImageParallel(const Image& img, const ValuePredicate& pred,
                                       const ParallelFor& parallel) {
  return fromImage(img, pred, &parallel);
}

}  // namespace tracelib
