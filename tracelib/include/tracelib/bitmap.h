// Packed one-bit bitmaps and the reductions of decoded images to bitmaps.
//
// Binding layout: row y occupies Map[y*Dy .. y*Dy+Dy-1]; row 0 is the bottom
// row; pixel x is bit 63 - (x % 64) of word x / 64 (most significant bit is
// leftmost); a set bit is black. Bits past column W-1 carry no pixel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tracelib/error.h"
#include "tracelib/export.h"
#include "tracelib/image.h"
#include "tracelib/parallel.h"

namespace tracelib {

using Word = uint64_t;

struct TRACELIB_EXPORT Bitmap {
  int64_t W = 0;
  int64_t H = 0;
  int64_t Dy = 0;          // words per row: ceil(W / 64)
  std::vector<Word> Map;   // Dy * H words, at least one

  // False outside 0 <= x < W, 0 <= y < H.
  bool Get(int64_t x, int64_t y) const;
  // Ignored outside the bitmap.
  void Put(int64_t x, int64_t y, bool black);
};

// A new all-white bitmap; "out of memory" when the size is impossible or the
// allocation fails.
TRACELIB_EXPORT Result<Bitmap> NewBitmap(int64_t w, int64_t h);
TRACELIB_EXPORT Result<Bitmap> bm_dup(const Bitmap& bm);
TRACELIB_EXPORT void bm_clear(Bitmap& bm);
TRACELIB_EXPORT void bm_clearexcess(Bitmap& bm);

// Threshold predicates: return true for a black pixel. An empty std::function
// selects the reduction's default predicate.
using GrayPredicate = std::function<bool(uint8_t y)>;
using Gray16Predicate = std::function<bool(uint16_t y)>;
using ColorPredicate = std::function<bool(NRGBA8 c)>;  // R, G, B, A as stored
using ValuePredicate = std::function<bool(const ColorValue& c)>;

// Each reduction expects the image form named by its function.
TRACELIB_EXPORT Result<Bitmap> BitmapFromGray(const Image& img, const GrayPredicate& pred);
TRACELIB_EXPORT Result<Bitmap> BitmapFromGray16(const Image& img, const Gray16Predicate& pred);
TRACELIB_EXPORT Result<Bitmap> BitmapFromNRGBA(const Image& img, const ColorPredicate& pred);
TRACELIB_EXPORT Result<Bitmap> BitmapFromRGBA(const Image& img, const ColorPredicate& pred);
TRACELIB_EXPORT Result<Bitmap> BitmapFromImage(const Image& img, const ValuePredicate& pred);
// The same bitmap as BitmapFromImage, with bands of rows run through
// parallel (sequentially when it is empty). pred must answer from its
// argument alone: it may be called from several threads at once, out of
// order, once per possible value of a few-valued form (8-bit grey, palette
// index, large 16-bit grey images) rather than once per pixel.
TRACELIB_EXPORT Result<Bitmap> BitmapFromImageParallel(const Image& img, const ValuePredicate& pred,
                                                       const ParallelFor& parallel);

}  // namespace tracelib
