// Bit-level helpers shared by the bitmap functions and the decomposition.
#pragma once

#include <cstdint>

#include "tracelib/bitmap.h"

namespace tracelib::detail {

inline constexpr Word kAllBits = ~Word{0};

// The mask of pixel column x within its word (most significant bit leftmost).
constexpr Word pixelMask(int64_t x) { return Word{0x8000000000000000} >> (x & 63); }

// The top n bits of a word set (0 <= n < 64).
constexpr Word topBits(int64_t n) { return n == 0 ? 0 : kAllBits << (64 - n); }

// Words per row for a width: 0 for width 0, otherwise width / 64 rounded up.
constexpr int64_t wordsPerRow(int64_t w) { return w == 0 ? 0 : (w - 1) / 64 + 1; }

// Get semantics without a call: white outside the bitmap.
inline bool pixelAt(const Bitmap& bm, int64_t x, int64_t y) {
  return x >= 0 && x < bm.W && y >= 0 && y < bm.H &&
         (bm.Map[static_cast<size_t>(y * bm.Dy + (x >> 6))] & pixelMask(x)) != 0;
}

// The byte size of a bitmap of dy words per row and h rows, or -1 when it is
// negative or does not fit a signed 64-bit integer.
int64_t getsize(int64_t dy, int64_t h);

}  // namespace tracelib::detail
