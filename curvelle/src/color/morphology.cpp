// Dilation, erosion, union and counts on whole 64-pixel words.
//
// Within a word the most significant bit is the leftmost pixel, so a pixel's
// left neighbour lines up with it in word >> 1 (filled from the lowest bit of
// the previous word) and its right neighbour in word << 1 (filled from the
// highest bit of the next word). Both operations write only pixel bits: the
// spare bits past column W - 1 of the destination stay clear.
#include "morphology.h"

#include <bit>
#include <cstddef>
#include <vector>

namespace curvelle {
namespace {

using tracelib::Word;

constexpr Word kAll = ~Word{0};

// The pixel bits of the last word of a row.
Word lastWordMask(int64_t w) {
  const int64_t used = w % 64;
  return used == 0 ? kAll : kAll << (64 - used);
}

// One pass over all rows. Pixels beyond the border read as unset for
// dilation and as set for erosion.
// Returns whether any pixel of destination differs from source.
template <bool kErode>
bool morph(const tracelib::Bitmap& source, tracelib::Bitmap& destination) {
  const int64_t w = source.W;
  const int64_t h = source.H;
  const int64_t dy = source.Dy;
  const Word outside = kErode ? kAll : 0;
  const Word lastMask = lastWordMask(w);
  const Word* src = source.Map.data();
  Word* dst = destination.Map.data();
  // Spare bits read as outside pixels, so that the rightmost pixel sees its
  // right neighbour as the border rule says.
  auto at = [&](int64_t y, int64_t x) -> Word {
    if (y < 0 || y >= h || x < 0 || x >= dy) return outside;
    const Word v = src[y * dy + x];
    return x == dy - 1 ? (v & lastMask) | (outside & ~lastMask) : v;
  };
  Word changed = 0;
  auto edgeWord = [&](int64_t y, int64_t x) {
    const Word here = at(y, x);
    const Word pixels = x == dy - 1 ? here & lastMask : here;
    Word out;
    if (kErode && pixels == 0) {
      out = 0;
    } else {
      const Word left = here >> 1 | at(y, x - 1) << 63;
      const Word right = here << 1 | at(y, x + 1) >> 63;
      const Word up = at(y + 1, x);
      const Word down = at(y - 1, x);
      out = kErode ? (here & left & right & up & down) : (here | left | right | up | down);
    }
    const Word kept = x == dy - 1 ? out & lastMask : out;
    changed |= kept ^ pixels;
    dst[y * dy + x] = kept;
  };
  // Words between a row's first and last have all their neighbours in the
  // map: only the top bit of the last word is read, and it is always a pixel.
  const std::vector<Word> border(static_cast<size_t>(dy), outside);
  for (int64_t y = 0; y < h; ++y) {
    edgeWord(y, 0);
    const Word* row = src + y * dy;
    const Word* up = y + 1 < h ? row + dy : border.data();
    const Word* down = y > 0 ? row - dy : border.data();
    Word* out = dst + y * dy;
    for (int64_t x = 1; x < dy - 1; ++x) {
      const Word here = row[x];
      const Word left = here >> 1 | row[x - 1] << 63;
      const Word right = here << 1 | row[x + 1] >> 63;
      const Word o = kErode ? (here & left & right & up[x] & down[x])
                            : (here | left | right | up[x] | down[x]);
      changed |= o ^ here;
      out[x] = o;
    }
    if (dy > 1) edgeWord(y, dy - 1);
  }
  return changed != 0;
}

}  // namespace

int64_t countSetPixels(const tracelib::Bitmap& bitmap) {
  int64_t n = 0;
  for (const Word word : bitmap.Map) n += std::popcount(word);
  return n;
}

void unionInto(tracelib::Bitmap& into, const tracelib::Bitmap& from) {
  const size_t n = into.Map.size() < from.Map.size() ? into.Map.size() : from.Map.size();
  for (size_t i = 0; i < n; ++i) into.Map[i] |= from.Map[i];
}

bool dilateBitmap(const tracelib::Bitmap& source, tracelib::Bitmap& destination) {
  return morph<false>(source, destination);
}

bool erodeBitmap(const tracelib::Bitmap& source, tracelib::Bitmap& destination) {
  return morph<true>(source, destination);
}

}  // namespace curvelle
