// Small images and bitmaps for colour-mode tests, built in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "color_clusters.h"
#include "tracelib/bitmap.h"
#include "tracelib/image.h"

namespace curvelle::testing {

// An 8-bit non-premultiplied RGBA image; rows from the top.
inline tracelib::Image nrgbaImage(const std::vector<std::vector<tracelib::NRGBA8>>& rows) {
  const int64_t h = static_cast<int64_t>(rows.size());
  const int64_t w = h == 0 ? 0 : static_cast<int64_t>(rows[0].size());
  tracelib::Image img = tracelib::Image::make(tracelib::PixelFormat::NRGBA, {0, 0, w, h});
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const tracelib::NRGBA8& c = rows[y][x];
      uint8_t* p = &img.Pix[img.offset(x, y)];
      p[0] = c.R;
      p[1] = c.G;
      p[2] = c.B;
      p[3] = c.A;
    }
  }
  return img;
}

// A 16-bit premultiplied RGBA image (the generic branch); rows from the top.
inline tracelib::Image rgba64Image(const std::vector<std::vector<tracelib::RGBA64Color>>& rows) {
  const int64_t h = static_cast<int64_t>(rows.size());
  const int64_t w = h == 0 ? 0 : static_cast<int64_t>(rows[0].size());
  tracelib::Image img = tracelib::Image::make(tracelib::PixelFormat::RGBA64, {0, 0, w, h});
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      const tracelib::RGBA64Color& c = rows[y][x];
      uint8_t* p = &img.Pix[img.offset(x, y)];
      const uint16_t v[4] = {c.R, c.G, c.B, c.A};
      for (int i = 0; i < 4; ++i) {
        p[2 * i] = static_cast<uint8_t>(v[i] >> 8);
        p[2 * i + 1] = static_cast<uint8_t>(v[i]);
      }
    }
  }
  return img;
}

// A palette image; rows of indices from the top.
inline tracelib::Image palettedImage(const std::vector<tracelib::NRGBA8>& palette,
                                     const std::vector<std::vector<uint8_t>>& rows) {
  const int64_t h = static_cast<int64_t>(rows.size());
  const int64_t w = h == 0 ? 0 : static_cast<int64_t>(rows[0].size());
  tracelib::Image img = tracelib::Image::make(tracelib::PixelFormat::Paletted, {0, 0, w, h});
  img.Palette = palette;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) img.Pix[img.offset(x, y)] = rows[y][x];
  }
  return img;
}

inline tracelib::NRGBA8 opaque(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

// The bitmap as text rows from the top, '#' for set pixels.
inline std::vector<std::string> rowsOf(const tracelib::Bitmap& bm) {
  std::vector<std::string> rows;
  for (int64_t y = bm.H - 1; y >= 0; --y) {
    std::string row;
    for (int64_t x = 0; x < bm.W; ++x) row.push_back(bm.Get(x, y) ? '#' : '.');
    rows.push_back(row);
  }
  return rows;
}

}  // namespace curvelle::testing
