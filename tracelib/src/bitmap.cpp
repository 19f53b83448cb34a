// The packed one-bit bitmap: creation, duplication, pixel access.
#include "tracelib/bitmap.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "bitmap_bits.h"
#include "tracelib/large_buffers.h"

namespace tracelib {

namespace {

Error outOfMemory() { return OutOfMemoryError(); }

}  // namespace

namespace detail {

int64_t getsize(int64_t dy, int64_t h) {
  if (dy == INT64_MIN) return -1;
  const int64_t absDy = dy < 0 ? -dy : dy;
  int64_t size = 0;
  if (__builtin_mul_overflow(absDy, h, &size) || __builtin_mul_overflow(size, int64_t{8}, &size)) {
    return -1;
  }
  return size < 0 ? -1 : size;
}

}  // namespace detail

bool Bitmap::Get(int64_t x, int64_t y) const { return detail::pixelAt(*this, x, y); }

void Bitmap::Put(int64_t x, int64_t y, bool black) {
  if (x < 0 || x >= W || y < 0 || y >= H) return;
  Word& word = Map[static_cast<size_t>(y * Dy + (x >> 6))];
  if (black) {
    word |= detail::pixelMask(x);
  } else {
    word &= ~detail::pixelMask(x);
  }
}

Result<Bitmap> NewBitmap(int64_t w, int64_t h) {
  // A negative width would make row indexing meaningless, so it is refused
  // like a negative height.
  if (w < 0) return outOfMemory();
  const int64_t dy = detail::wordsPerRow(w);
  const int64_t size = detail::getsize(dy, h);
  if (size < 0) return outOfMemory();
  try {
    Bitmap bm;
    bm.W = w;
    bm.H = h;
    bm.Dy = dy;
    const size_t words = std::max<size_t>(static_cast<size_t>(size) / sizeof(Word), 1);
    ReserveLarge(bm.Map, words);
    bm.Map.assign(words, 0);
    return bm;
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  } catch (const std::length_error&) {
    return outOfMemory();
  }
}

Result<Bitmap> bm_dup(const Bitmap& bm) {
  // A caller may build a Bitmap by hand; refuse one whose words cannot hold
  // its pixels instead of reading past them.
  int64_t words = 0;
  if (bm.W < 0 || bm.H < 0 || bm.Dy < detail::wordsPerRow(bm.W) ||
      __builtin_mul_overflow(bm.Dy, bm.H, &words) || static_cast<uint64_t>(words) > bm.Map.size()) {
    return Error(Errc::InvalidArgument, "invalid bitmap");
  }
  if (words > 0 && bm.Dy == detail::wordsPerRow(bm.W)) {
    // The same layout: copy the words without clearing them first.
    try {
      Bitmap out;
      out.W = bm.W;
      out.H = bm.H;
      out.Dy = bm.Dy;
      ReserveLarge(out.Map, static_cast<size_t>(words));
      out.Map.assign(bm.Map.begin(), bm.Map.begin() + words);
      return out;
    } catch (const std::bad_alloc&) {
      return outOfMemory();
    }
  }
  Result<Bitmap> copy = NewBitmap(bm.W, bm.H);
  if (!copy) return copy;
  Bitmap& out = copy.value();
  if (out.Dy == bm.Dy) {
    std::copy_n(bm.Map.begin(), static_cast<size_t>(words), out.Map.begin());
  } else {
    for (int64_t y = 0; y < bm.H; ++y) {
      std::copy_n(bm.Map.begin() + y * bm.Dy, out.Dy, out.Map.begin() + y * out.Dy);
    }
  }
  return copy;
}

void bm_clear(Bitmap& bm) { std::fill(bm.Map.begin(), bm.Map.end(), Word{0}); }

void bm_clearexcess(Bitmap& bm) {
  const int64_t used = bm.W % 64;
  if (used == 0) return;
  const Word mask = detail::topBits(used);
  for (int64_t y = 0; y < bm.H; ++y) {
    bm.Map[static_cast<size_t>(y * bm.Dy + bm.W / 64)] &= mask;
  }
}

}  // namespace tracelib
