// Reading an image's pixels for colour mode, in the two forms it uses: the
// stored channels of an 8-bit non-premultiplied RGBA image, and 16-bit
// premultiplied components for every other form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "color_clusters.h"
#include "tracelib/image.h"

namespace curvelle {

// A pixel's identity: equal keys give equal answers to every per-pixel
// decision of colour mode, so decisions can be remembered per key.
//   NRGBA images: R << 24 | G << 16 | B << 8 | A, the stored bytes;
//   other images: R << 48 | G << 32 | B << 16 | A, 16-bit premultiplied.
using PixelKey = uint64_t;

inline constexpr uint16_t kHalfAlpha16 = 0x8000;
inline constexpr uint16_t kQuarterAlpha16 = 0x4000;
inline constexpr uint8_t kHalfAlpha8 = 128;

// 8-bit channels of a 16-bit premultiplied colour: the high bytes.
inline RGB eightBitOf(const tracelib::RGBA64Color& c) {
  return {static_cast<uint8_t>(c.R >> 8), static_cast<uint8_t>(c.G >> 8),
          static_cast<uint8_t>(c.B >> 8)};
}

inline bool storesNRGBA(const tracelib::Image& image) {
  return image.Format == tracelib::PixelFormat::NRGBA;
}

inline tracelib::NRGBA8 storedOf(PixelKey key) {
  return {static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key >> 16),
          static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
}

inline tracelib::RGBA64Color premultipliedOf(bool nrgba, PixelKey key) {
  if (nrgba) return tracelib::toRGBA64(storedOf(key));
  return {static_cast<uint16_t>(key >> 48), static_cast<uint16_t>(key >> 32),
          static_cast<uint16_t>(key >> 16), static_cast<uint16_t>(key)};
}

// Calls fn(column, row, key) for every pixel, rows from the top, columns from
// the left; column and row count from the bounds' origin.
template <class Fn>
void forEachPixelKey(const tracelib::Image& image, Fn&& fn) {
  const tracelib::Rect& b = image.Bounds;
  const int64_t w = b.width();
  const int64_t h = b.height();
  const bool nrgba = storesNRGBA(image);
  // 8-bit premultiplied RGBA (RGB PNGs without a transparent colour) is read
  // directly too: each byte widened to 16 bits, as RGBA64At does.
  const bool rgba = image.Format == tracelib::PixelFormat::RGBA;
  const auto widened = [](uint8_t v) { return PixelKey{tracelib::imagedetail::widen(v)}; };
  for (int64_t r = 0; r < h; ++r) {
    const uint8_t* row =
        (nrgba || rgba) && w > 0 ? &image.Pix[image.offset(b.MinX, b.MinY + r)] : nullptr;
    for (int64_t c = 0; c < w; ++c) {
      PixelKey key;
      if (nrgba) {
        const uint8_t* p = row + 4 * c;
        key = PixelKey{p[0]} << 24 | PixelKey{p[1]} << 16 | PixelKey{p[2]} << 8 | PixelKey{p[3]};
      } else if (rgba) {
        const uint8_t* p = row + 4 * c;
        key = widened(p[0]) << 48 | widened(p[1]) << 32 | widened(p[2]) << 16 | widened(p[3]);
      } else {
        const tracelib::RGBA64Color v = image.RGBA64At(b.MinX + c, b.MinY + r);
        key = PixelKey{v.R} << 48 | PixelKey{v.G} << 32 | PixelKey{v.B} << 16 | PixelKey{v.A};
      }
      fn(c, r, key);
    }
  }
}

}  // namespace curvelle
