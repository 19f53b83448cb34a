// Bitmaps for tests, drawn as text: rows from top to bottom, '#' or 'X' black.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tracelib/bitmap.h"

namespace tracelib::testing {

// Writes words directly so fixtures do not depend on Put.
inline Bitmap bitmapFromRows(std::initializer_list<std::string_view> rows) {
  Bitmap bm;
  bm.H = static_cast<int64_t>(rows.size());
  bm.W = rows.size() == 0 ? 0 : static_cast<int64_t>(rows.begin()->size());
  bm.Dy = bm.W == 0 ? 0 : (bm.W - 1) / 64 + 1;
  bm.Map.assign(bm.Dy * bm.H > 0 ? bm.Dy * bm.H : 1, 0);
  int64_t r = 0;
  for (std::string_view row : rows) {
    const int64_t y = bm.H - 1 - r;
    for (int64_t x = 0; x < static_cast<int64_t>(row.size()) && x < bm.W; ++x) {
      if (row[x] == '#' || row[x] == 'X') {
        bm.Map[y * bm.Dy + x / 64] |= Word{0x8000000000000000} >> (x % 64);
      }
    }
    ++r;
  }
  return bm;
}

// A w x h bitmap with the pixels (x, y) for which black(x, y) is true.
template <class F>
Bitmap bitmapFromFunction(int64_t w, int64_t h, F black) {
  Bitmap bm;
  bm.W = w;
  bm.H = h;
  bm.Dy = w == 0 ? 0 : (w - 1) / 64 + 1;
  bm.Map.assign(bm.Dy * h > 0 ? bm.Dy * h : 1, 0);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      if (black(x, y)) bm.Map[y * bm.Dy + x / 64] |= Word{0x8000000000000000} >> (x % 64);
    }
  }
  return bm;
}

}  // namespace tracelib::testing
