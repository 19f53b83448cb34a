#include "centerline_skeleton.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace tracelib::detail {

namespace {

// Marks for removeSpecks, kept in the grid's bytes above the colour bit:
// unvisited, found in the current search, and part of a component known to
// be too large (or to reach the frame).
constexpr uint8_t kUnseen = 0;
constexpr uint8_t kFound = 2;
constexpr uint8_t kLarge = 4;
constexpr uint8_t kColour = 1;

// Searches the component of `colour` around start (8- or 4-connected), but
// no further than maxArea pixels or a pixel already known to be in a large
// component. Returns true, with its pixels in `found`, when it is small.
// Either way what it found is marked done (large), so that every pixel is
// searched about once however large its component.
bool smallComponent(PixelGrid& g, int64_t start, uint8_t colour, bool eight, int64_t maxArea,
                    std::vector<int64_t>& found) {
  const auto around = g.around();
  auto& px = g.Black;
  found.assign(1, start);
  px[static_cast<size_t>(start)] = colour | kFound;
  bool large = false;
  for (size_t next = 0; next < found.size() && !large; ++next) {
    const int64_t i = found[next];
    for (int k = 0; k < 8 && !large; k += eight ? 1 : 2) {
      const auto j = static_cast<size_t>(i + around[static_cast<size_t>(k)]);
      if ((px[j] & kColour) != colour || (px[j] & kFound) != 0) continue;
      if ((px[j] & kLarge) != 0 || static_cast<int64_t>(found.size()) >= maxArea) {
        large = true;
      } else {
        px[j] = colour | kFound;
        found.push_back(static_cast<int64_t>(j));
      }
    }
  }
  for (const int64_t p : found) px[static_cast<size_t>(p)] = colour | kLarge;
  return !large;
}

// Specks up to this size are found without marks, each from its first pixel
// in grid order, so that bands of rows can be searched at once.
constexpr int64_t kMarklessArea = 64;

// True, with its pixels in `found`, when the component of `colour` around
// start (8- or 4-connected) has at most maxArea pixels and none before start
// in grid order (so each is found once). Reads the grid only. The white frame
// comes first in grid order, so white reaching it is never a pinhole.
bool firstOfSmallComponent(const PixelGrid& g, int64_t start, uint8_t colour, bool eight,
                           int64_t maxArea, std::vector<int64_t>& found) {
  // The neighbours before a pixel come first: most searches end there.
  constexpr std::array<size_t, 8> kEarlierFirst{4, 5, 6, 7, 0, 1, 2, 3};
  const auto around = g.around();
  found.assign(1, start);
  for (size_t next = 0; next < found.size(); ++next) {
    const int64_t i = found[next];
    for (const size_t k : kEarlierFirst) {
      if (!eight && k % 2 == 1) continue;
      const int64_t j = i + around[k];
      if (g.Black[static_cast<size_t>(j)] != colour ||
          std::find(found.begin(), found.end(), j) != found.end()) {
        continue;
      }
      if (j < start || static_cast<int64_t>(found.size()) >= maxArea) return false;
      found.push_back(j);
    }
  }
  return true;
}

// Whether any of the eight pixels from p on is of `colour` (the grid's bytes
// are 0 or 1 here) with neither its left nor its upper neighbour of it.
bool anyFirstOfEight(const uint8_t* p, int64_t stride, uint8_t colour) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  uint64_t here = 0, left = 0, above = 0;
  std::memcpy(&here, p, sizeof here);
  std::memcpy(&left, p - 1, sizeof left);
  std::memcpy(&above, p - stride, sizeof above);
  // Bytes of `colour` become 1, the others 0.
  const uint64_t flip = colour == 1 ? 0 : kOnes;
  return ((here ^ flip) & (left ^ flip ^ kOnes) & (above ^ flip ^ kOnes)) != 0;
}

// removeSpecks for small specks, by bands of rows: each colour's components
// are all found while the grid is only read, then flipped (each lies in the
// list of one band only).
void removeSmallSpecksInBands(PixelGrid& grid, int64_t maxArea, const ParallelFor& parallel) {
  const Blocks bands = blocksOf(grid.H, 1);
  std::vector<std::vector<int64_t>> flip(static_cast<size_t>(bands.Count));
  for (const uint8_t colour : {uint8_t{1}, uint8_t{0}}) {
    forEachBlock(parallel, bands, [&](int64_t b) {
      std::vector<int64_t>& out = flip[static_cast<size_t>(b)];
      out.clear();
      std::vector<int64_t> found;
      for (int64_t y = bands.first(b); y < bands.last(b); ++y) {
        for (int64_t x = 0; x < grid.W; ++x) {
          const auto i = static_cast<size_t>(grid.index(x, y));
          // Most pixels have one of their colour just before them on the
          // left or above: not the first of their component.
          const uint8_t* px = grid.Black.data();
          if (x + 8 <= grid.W && !anyFirstOfEight(px + i, grid.Stride, colour)) {
            x += 7;
            continue;
          }
          if (px[i] != colour || px[i - 1] == colour ||
              px[i - static_cast<size_t>(grid.Stride)] == colour) {
            continue;
          }
          // Black specks are 8-connected, white pinholes 4-connected.
          if (firstOfSmallComponent(grid, static_cast<int64_t>(i), colour, colour == 1, maxArea,
                                    found)) {
            out.insert(out.end(), found.begin(), found.end());
          }
        }
      }
    });
    forEachBlock(parallel, bands, [&](int64_t b) {
      for (const int64_t p : flip[static_cast<size_t>(b)])
        grid.Black[static_cast<size_t>(p)] = colour ^ 1;
    });
  }
}

// The lower envelope of parabolas: f becomes min over q of f(q) + (p - q)^2,
// along one line of n values (Felzenszwalb and Huttenlocher).
template <class T>
void squaredDistance1d(const T* f, float* out, int64_t n, std::vector<int64_t>& v,
                       std::vector<double>& z) {
  v.resize(static_cast<size_t>(n));
  z.resize(static_cast<size_t>(n) + 1);
  int64_t k = 0;
  v[0] = 0;
  z[0] = -std::numeric_limits<double>::infinity();
  z[1] = std::numeric_limits<double>::infinity();
  auto cross = [&](int64_t q, int64_t r) {
    const double fq = f[q], fr = f[r];
    return ((fq + static_cast<double>(q * q)) - (fr + static_cast<double>(r * r))) /
           (2.0 * static_cast<double>(q - r));
  };
  for (int64_t q = 1; q < n; ++q) {
    double s = cross(q, v[static_cast<size_t>(k)]);
    while (s <= z[static_cast<size_t>(k)]) {
      --k;
      s = cross(q, v[static_cast<size_t>(k)]);
    }
    ++k;
    v[static_cast<size_t>(k)] = q;
    z[static_cast<size_t>(k)] = s;
    z[static_cast<size_t>(k) + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (int64_t q = 0; q < n; ++q) {
    while (z[static_cast<size_t>(k) + 1] < static_cast<double>(q)) ++k;
    const int64_t r = v[static_cast<size_t>(k)];
    out[q] = static_cast<float>(static_cast<double>((q - r) * (q - r)) + f[r]);
  }
}

// Neighbourhoods (bit k set: neighbour k of around() is black) whose centre
// may go: it has at least two black neighbours, so it is no line end, and
// Yokoi's connectivity number for 8-connected black is 1, so removing it
// keeps the topology.
constexpr std::array<bool, 256> kRemovable = [] {
  std::array<bool, 256> removable{};
  for (int mask = 0; mask < 256; ++mask) {
    int white[9];
    int black = 0;
    for (int k = 0; k < 8; ++k) {
      white[k] = (mask >> k & 1) == 0 ? 1 : 0;
      black += 1 - white[k];
    }
    white[8] = white[0];
    int n = 0;
    for (int k = 0; k < 8; k += 2) n += white[k] - white[k] * white[k + 1] * white[(k + 2) % 8];
    removable[static_cast<size_t>(mask)] = black >= 2 && n == 1;
  }
  return removable;
}();

// Any non-zero byte is black: the peeling marks some black pixels.
unsigned neighbourhood(const uint8_t* px, const std::array<int64_t, 8>& around) {
  unsigned mask = 0;
  for (size_t k = 0; k < 8; ++k) mask |= (px[around[k]] != 0 ? 1u : 0u) << k;
  return mask;
}

// A black pixel whose turn in a side's pass is put off (see Band) is marked
// with this bit.
constexpr uint8_t kPutOffBit = 2;

// One side's pass over a level is cut into bands of grid rows. Sequentially,
// the open pixels are peeled in grid order, each seeing the ones before it as
// they were left and the ones after it still black; only open pixels change,
// and each reads just its eight neighbours. So any order in which every open
// pixel comes after its open neighbours earlier in grid order gives the same
// result. Each band is peeled on its own, except the open pixels of its first
// row (their neighbours above belong to the band before) and every open pixel
// with an earlier open neighbour put off: those are put off (marked), and
// peeled afterwards band by band in grid order. A put-off pixel's later open
// neighbours are put off too, so they are still black when its turn comes.
struct Band {
  int64_t First = 0;  // grid index of the band's first row
  int64_t Next = 0;   // grid index of the row after the band
  std::vector<int64_t> Open;
  std::vector<int64_t> PutOff;
  std::vector<uint8_t> FirstRowOpen;  // by column: open pixels of the first row
  bool Changed = false;
};

void peelBand(PixelGrid& grid, Band& band, int64_t kAhead) {
  const auto around = grid.around();
  uint8_t* px = grid.Black.data();
  const int64_t second = band.First + grid.Stride, third = second + grid.Stride;
  band.PutOff.clear();
  for (size_t k = 0; k < band.Open.size(); ++k) {
    if (k + static_cast<size_t>(kAhead) < band.Open.size()) {
      const uint8_t* ahead = px + band.Open[k + static_cast<size_t>(kAhead)];
      __builtin_prefetch(ahead - grid.Stride);
      __builtin_prefetch(ahead + grid.Stride);
    }
    const int64_t i = band.Open[k];
    if (i < second) {
      band.FirstRowOpen[static_cast<size_t>(i - band.First)] = 1;
      band.PutOff.push_back(i);
      continue;
    }
    // The four neighbours before it in grid order: left, and the row above.
    bool after = ((px[i - 1] | px[i - grid.Stride - 1] | px[i - grid.Stride] |
                   px[i - grid.Stride + 1]) &
                  kPutOffBit) != 0;
    if (!after && i < third) {
      const uint8_t* above = band.FirstRowOpen.data() + (i - second);
      after = (above[-1] | above[0] | above[1]) != 0;
    }
    if (after) {
      px[i] = 1 | kPutOffBit;
      band.PutOff.push_back(i);
    } else if (kRemovable[neighbourhood(px + i, around)]) {
      px[i] = 0;
      band.Changed = true;
    }
  }
  for (const int64_t i : band.PutOff) {
    if (i < second) band.FirstRowOpen[static_cast<size_t>(i - band.First)] = 0;
  }
}

// thin's peeling: the black pixels sorted into levels (start: each level's
// first place in the order, each level in grid order), then peeled level by
// level.
template <class Index>
void peelByLevel(PixelGrid& grid, const std::vector<int64_t>& start, Index* order,
                 const ParallelFor& parallel) {
  constexpr std::ptrdiff_t kAhead = 16;  // how many pixels ahead to prefetch
  const auto around = grid.around();
  // Bands of rows, peeled at once where there are threads; levels of a few
  // pixels (deep inside wide lines) are peeled whole on this thread: handing
  // them out would cost more than it gains.
  const Blocks split = parallel ? blocksOf(grid.H + 2, 1) : blocksOf(grid.H + 2, grid.H + 2);
  const Blocks whole = blocksOf(grid.H + 2, grid.H + 2);
  constexpr std::ptrdiff_t kFewPixels = 4096;
  auto bandsOf = [&](const Blocks& rows) {
    std::vector<Band> bands(static_cast<size_t>(rows.Count));
    for (int64_t b = 0; b < rows.Count; ++b) {
      Band& band = bands[static_cast<size_t>(b)];
      band.First = rows.first(b) * grid.Stride;
      band.Next = rows.last(b) * grid.Stride;
      band.FirstRowOpen.assign(static_cast<size_t>(grid.Stride), 0);
    }
    return bands;
  };
  std::vector<Band> splitBands = bandsOf(split), wholeBand = bandsOf(whole);
  // Level by level from the edges inward, a simple pixel that is not a line
  // end goes. Within a level the four sides take turns, so a line two pixels
  // wide loses one side, not its length.
  const std::array<int64_t, 4> sides{grid.Stride, -grid.Stride, 1, -1};
  // Each level's pixels of each band that are still black: gone ones drop out
  // of the band's range as it is scanned, in order, so that later scans are
  // short. Each band's range is [from, to) of the order.
  std::vector<Index*> from(splitBands.size()), to(splitBands.size());
  // What each level leaves (a level's pixels only go while it is peeled), in
  // order, for the sweeps below.
  std::vector<int64_t> pending;
  for (size_t level = 0; level + 1 < start.size(); ++level) {
    Index* const first = order + start[level];
    Index* const last = order + start[level + 1];
    if (first == last) continue;
    const bool few = last - first < kFewPixels;
    const Blocks& rows = few ? whole : split;
    std::vector<Band>& bands = few ? wholeBand : splitBands;
    const size_t bandCount = bands.size();
    for (size_t b = 0; b < bandCount; ++b) {
      from[b] = std::lower_bound(first, last, static_cast<Index>(bands[b].First));
      to[b] = std::lower_bound(from[b], last, static_cast<Index>(bands[b].Next));
    }
    // A few rounds settle a level; the sweeps below take what is left.
    bool changed = true;
    for (int round = 0; changed && round < 4; ++round) {
      changed = false;
      for (const int64_t side : sides) {
        // The pixels open on this side before any of them goes: peeling then
        // cannot run along a line in the scanning direction.
        forEachBlock(parallel, rows, [&](int64_t b) {
          Band& band = bands[static_cast<size_t>(b)];
          band.Open.clear();
          band.Changed = false;
          Index* still = from[static_cast<size_t>(b)];
          const Index* const end = to[static_cast<size_t>(b)];
          for (const Index* it = still; it != end; ++it) {
            // A level's pixels lie far apart in the grid: ask for them ahead.
            if (end - it > kAhead) __builtin_prefetch(grid.Black.data() + it[kAhead]);
            const auto i = static_cast<size_t>(*it);
            if (grid.Black[i] == 0) continue;
            *still++ = *it;
            if (grid.Black[i + static_cast<size_t>(side)] == 0)
              band.Open.push_back(static_cast<int64_t>(i));
          }
          to[static_cast<size_t>(b)] = still;
        });
        forEachBlock(parallel, rows,
                     [&](int64_t b) { peelBand(grid, bands[static_cast<size_t>(b)], kAhead); });
        // The pixels put off, in grid order: every open neighbour before
        // them has had its turn, and those after them are still black.
        for (Band& band : bands) {
          for (const int64_t i : band.PutOff) {
            uint8_t* p = grid.Black.data() + i;
            *p = 1;
            if (kRemovable[neighbourhood(p, around)]) {
              *p = 0;
              band.Changed = true;
            }
          }
          changed = changed || band.Changed;
        }
      }
    }
    for (size_t b = 0; b < bandCount; ++b) {
      for (const Index* it = from[b]; it != to[b]; ++it) {
        if (grid.Black[static_cast<size_t>(*it)] != 0) pending.push_back(static_cast<int64_t>(*it));
      }
    }
  }
  // What is left may still be two pixels thick in places (corners of
  // staircases, pixels that could not go when their turn came).
  while (!pending.empty()) {
    std::vector<int64_t> next;
    for (size_t k = 0; k < pending.size(); ++k) {
      // The pixels left lie far apart: ask for their three rows ahead.
      if (k + kAhead < pending.size()) {
        const uint8_t* ahead = grid.Black.data() + pending[k + kAhead];
        __builtin_prefetch(ahead - grid.Stride);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + grid.Stride);
      }
      const int64_t i = pending[k];
      uint8_t* p = grid.Black.data() + i;
      if (*p == 0) continue;
      if (kRemovable[neighbourhood(p, around)]) {
        *p = 0;
        for (const int64_t d : around) {
          if (p[d] != 0) next.push_back(i + d);
        }
      }
    }
    pending.swap(next);
  }
}

}  // namespace

int blackNeighbours(const PixelGrid& grid, int64_t i) {
  int n = 0;
  for (const int64_t d : grid.around()) n += grid.Black[static_cast<size_t>(i + d)];
  return n;
}

PixelGrid gridFromBitmap(const Bitmap& bitmap, const ParallelFor& parallel) {
  PixelGrid g;
  g.W = std::max<int64_t>(bitmap.W, 0);
  g.H = std::max<int64_t>(bitmap.H, 0);
  g.Stride = g.W + 2;
  const int64_t rows = g.H + 2;
  if (g.Stride > std::numeric_limits<int64_t>::max() / rows) throw std::bad_alloc();
  g.Black.resize(static_cast<size_t>(g.Stride * rows));
  prepareLargeBufferInParallel(parallel, g.Black.data(), g.Black.size());
  // Every byte is written here, the white frame included.
  inBlocks(parallel, rows, 1, [&](int64_t first, int64_t last) {
    for (int64_t r = first; r < last; ++r) {
      uint8_t* out = g.Black.data() + r * g.Stride;
      const int64_t y = r - 1;
      if (y < 0 || y >= g.H) {
        std::fill(out, out + g.Stride, uint8_t{0});
        continue;
      }
      const Word* row = bitmap.Map.data() + y * bitmap.Dy;
      out[0] = 0;
      for (int64_t x0 = 0; x0 < g.W; x0 += 64) {
        const Word word = row[x0 / 64];
        const int64_t x1 = std::min(g.W, x0 + 64);
        if (word == 0) {
          std::fill(out + x0 + 1, out + x1 + 1, uint8_t{0});
          continue;
        }
        for (int64_t x = x0; x < x1; ++x) {
          out[x + 1] = static_cast<uint8_t>((word >> (63 - x % 64)) & 1);
        }
      }
      out[g.W + 1] = 0;
    }
  });
  return g;
}

void removeSpecks(PixelGrid& grid, int64_t maxArea, const ParallelFor& parallel) {
  if (maxArea <= 0) return;
  if (parallel && maxArea <= kMarklessArea) {
    removeSmallSpecksInBands(grid, maxArea, parallel);
    return;
  }
  std::vector<int64_t> found;
  auto clearMarks = [&] {
    for (uint8_t& p : grid.Black) p &= kColour;
  };
  for (const uint8_t colour : {uint8_t{1}, uint8_t{0}}) {
    // White reaching the frame is the background, not a pinhole.
    auto markLarge = [&](int64_t x, int64_t y) {
      uint8_t& p = grid.Black[static_cast<size_t>(grid.index(x, y))];
      p = static_cast<uint8_t>((p & kColour) | kLarge);
    };
    for (int64_t x = -1; x <= grid.W; ++x) {
      markLarge(x, -1);
      markLarge(x, grid.H);
    }
    for (int64_t y = 0; y < grid.H; ++y) {
      markLarge(-1, y);
      markLarge(grid.W, y);
    }
    for (int64_t y = 0; y < grid.H; ++y) {
      for (int64_t x = 0; x < grid.W; ++x) {
        const int64_t i = grid.index(x, y);
        if (grid.Black[static_cast<size_t>(i)] != (colour | kUnseen)) continue;
        // Black specks are 8-connected, white pinholes 4-connected.
        if (!smallComponent(grid, i, colour, colour == 1, maxArea, found)) continue;
        for (const int64_t p : found) grid.Black[static_cast<size_t>(p)] = colour ^ 1;
      }
    }
    clearMarks();
  }
}

namespace {

// Builds the distance field into d, one value a grid pixel: squared distances
// of two bytes (T = uint16_t; false when one does not fit) or distances
// (T = float).
template <class T>
bool buildDistances(const PixelGrid& grid, T* d, const ParallelFor& parallel) {
  constexpr bool kNarrow = std::is_same_v<T, uint16_t>;
  [[maybe_unused]] constexpr auto kLimit = DistanceField::kNarrowLimit;
  const int64_t w = grid.Stride, h = grid.H + 2;
  // Along the columns, each block of columns on its own: the distance to the
  // nearest white pixel below, in one sweep up over whole rows (the frame rows
  // are white; every value is written here, so the field is built without
  // clearing it first) ...
  inBlocks(parallel, w, 32, [&](int64_t x0, int64_t x1) {
    std::fill(d + x0, d + x1, T{0});
    for (int64_t y = 1; y < h; ++y) {
      const uint8_t* black = grid.Black.data() + y * w;
      T* row = d + y * w;
      const T* below = row - w;
      for (int64_t x = x0; x < x1; ++x) {
        if constexpr (kNarrow) {
          // Capped: a squared distance from the cap on does not fit anyway.
          // Without a branch, so that the compiler runs it on many columns
          // at once.
          const uint32_t isBlack = black[x] != 0 ? 1u : 0u;
          row[x] = static_cast<T>(std::min<uint32_t>(below[x] + 1u, kLimit) * isBlack);
        } else {
          row[x] = black[x] == 0 ? 0.0f : below[x] + 1;
        }
      }
    }
    // ... then above, in a sweep down, squared.
    using Count = std::conditional_t<kNarrow, uint32_t, float>;
    std::vector<Count> above(static_cast<size_t>(x1 - x0), 0);  // the row above, not squared
    for (int64_t y = h - 1; y >= 0; --y) {
      T* row = d + y * w;
      for (int64_t x = x0; x < x1; ++x) {
        const Count v = std::min<Count>(row[x], above[static_cast<size_t>(x - x0)] + 1);
        above[static_cast<size_t>(x - x0)] = v;
        if constexpr (kNarrow) {
          row[x] = static_cast<T>(std::min(v * v, kLimit));
        } else {
          row[x] = v * v;
        }
      }
    }
  });
  // Along the rows, each block of rows on its own: the lower envelope of the
  // columns' parabolas. White pixels stay 0, and for a run of black pixels no
  // parabola beyond the white pixel at either end can be lower than that
  // pixel's: each run is solved alone, with its two white neighbours (the
  // frame columns are white). Capped squared distances change no value below
  // the cap: a parabola from a capped one never falls below it.
  std::atomic<bool> fits{true};
  constexpr int64_t kShortRun = 24;
  inBlocks(parallel, h, 1, [&](int64_t y0, int64_t y1) {
    std::vector<uint16_t> column(kNarrow ? static_cast<size_t>(w) : 0);
    std::vector<float> result(static_cast<size_t>(w));
    std::vector<int64_t> v;
    std::vector<double> z;
    for (int64_t y = y0; y < y1; ++y) {
      // A field found not to fit is built again wider: no need to finish it.
      if (kNarrow && !fits.load(std::memory_order_relaxed)) return;
      T* row = d + y * w;
      const uint8_t* black = grid.Black.data() + y * w;
      for (int64_t x = 1; x < w; ++x) {
        if (x + 8 <= w) {
          uint64_t eight = 0;  // eight white pixels are passed over at once
          std::memcpy(&eight, black + x, sizeof eight);
          if (eight == 0) {
            x += 7;
            continue;
          }
        }
        if (black[x] == 0) continue;
        int64_t end = x;
        while (black[end] != 0) ++end;
        const int64_t first = x - 1, n = end - first + 1;
        if constexpr (kNarrow) {
          std::copy(row + first, row + end + 1, column.begin());
          if (n <= kShortRun) {
            // Short runs (the width of most lines) are solved directly, in
            // whole numbers: the parabolas nearest each pixel first, until
            // they start too high to be lower. The white ends keep every
            // value below (kShortRun / 2)^2.
            const uint16_t* f = column.data();
            for (int64_t p = 1; p + 1 < n; ++p) {
              uint32_t best = f[p];
              for (int64_t step = 1; static_cast<uint32_t>(step * step) < best; ++step) {
                const auto rise = static_cast<uint32_t>(step * step);
                if (p >= step) best = std::min<uint32_t>(best, f[p - step] + rise);
                if (p + step < n) best = std::min<uint32_t>(best, f[p + step] + rise);
              }
              row[first + p] = static_cast<T>(best);
            }
            x = end;
            continue;
          }
          squaredDistance1d(column.data(), result.data(), n, v, z);
          for (int64_t k = 1; k + 1 < n; ++k) {
            const float r = result[static_cast<size_t>(k)];
            if (r >= static_cast<float>(kLimit)) fits.store(false, std::memory_order_relaxed);
            row[first + k] = static_cast<T>(std::min(r, static_cast<float>(kLimit)));
          }
        } else {
          squaredDistance1d(row + first, result.data(), n, v, z);
          for (int64_t k = 1; k + 1 < n; ++k)
            row[first + k] = std::sqrt(result[static_cast<size_t>(k)]);
        }
        x = end;
      }
    }
  });
  return fits;
}

}  // namespace

DistanceField::DistanceField(size_t n) : n_(n), room_(new std::byte[n * sizeof(float)]) {}

uint16_t* DistanceField::beginNarrow(const ParallelFor& parallel) {
  wide_ = nullptr;
  squared_ = std::launder(std::uninitialized_default_construct_n(
                              reinterpret_cast<uint16_t*>(room_.get()), n_) -
                          static_cast<std::ptrdiff_t>(n_));
  prepareLargeBufferInParallel(parallel, squared_, n_ * sizeof(uint16_t));
  return squared_;
}

float* DistanceField::beginWide(const ParallelFor& parallel) {
  squared_ = nullptr;
  wide_ = std::launder(
      std::uninitialized_default_construct_n(reinterpret_cast<float*>(room_.get()), n_) -
      static_cast<std::ptrdiff_t>(n_));
  prepareLargeBufferInParallel(parallel, wide_, n_ * sizeof(float));
  return wide_;
}

float DistanceField::deepest(size_t first, size_t last) const {
  if (wide_ == nullptr) {
    const uint16_t most = first < last ? *std::max_element(squared_ + first, squared_ + last) : 0;
    return std::sqrt(static_cast<float>(most));
  }
  float most = 0;
  for (size_t i = first; i < last; ++i) most = std::max(most, wide_[i]);
  return most;
}

DistanceField distanceField(const PixelGrid& grid, const ParallelFor& parallel) {
  DistanceField d(grid.Black.size());
  if (buildDistances(grid, d.beginNarrow(parallel), parallel)) return d;
  // Black areas more than 255 pixels deep.
  buildDistances(grid, d.beginWide(parallel), parallel);
  return d;
}

void thin(PixelGrid& grid, const DistanceField& distance, const ParallelFor& parallel) {
  const auto n = static_cast<int64_t>(grid.Black.size());
  // Black pixels by squared distance (deep inside wide areas share the last
  // bucket), each block of the grid counted and sorted on its own.
  Blocks blocks = blocksOf(n, 64);
  std::vector<float> deepestOf(static_cast<size_t>(blocks.Count), 0.0f);
  forEachBlock(parallel, blocks, [&](int64_t b) {
    deepestOf[static_cast<size_t>(b)] = distance.deepest(static_cast<size_t>(blocks.first(b)),
                                                         static_cast<size_t>(blocks.last(b)));
  });
  const float deepest = *std::max_element(deepestOf.begin(), deepestOf.end());
  const int64_t lastBucket = std::min<int64_t>(
      int64_t{1} << 20, static_cast<int64_t>(static_cast<double>(deepest) * deepest) + 1);
  // Counts for every block and bucket, at most a byte a pixel: many buckets
  // (wide filled areas) are counted in one block.
  const int64_t buckets = lastBucket + 1;
  if (blocks.Count * buckets * static_cast<int64_t>(sizeof(int64_t)) > n)
    blocks = blocksOf(n, std::max<int64_t>(n, 1));
  auto bucketOf = [&](int64_t i) {
    return std::min(distance.squared(static_cast<size_t>(i)), lastBucket);
  };
  std::vector<int64_t> place(static_cast<size_t>(blocks.Count * buckets), 0);
  forEachBlock(parallel, blocks, [&](int64_t b) {
    int64_t* count = place.data() + b * buckets;
    forEachBlackPixel(grid, blocks.first(b), blocks.last(b), [&](int64_t i) { ++count[bucketOf(i)]; });
  });
  // Each level's first place in the order, and each block's first place
  // within each level: within a level the pixels stay in grid order.
  std::vector<int64_t> start(static_cast<size_t>(buckets) + 1, 0);
  for (int64_t k = 0; k < buckets; ++k) {
    int64_t at = start[static_cast<size_t>(k)];
    for (int64_t b = 0; b < blocks.Count; ++b) {
      int64_t& p = place[static_cast<size_t>(b * buckets + k)];
      const int64_t count = p;
      p = at;
      at += count;
    }
    start[static_cast<size_t>(k) + 1] = at;
  }
  auto peel = [&](auto index) {
    using Index = decltype(index);
    // Every entry is written below: no clearing first.
    std::unique_ptr<Index[]> order(new Index[static_cast<size_t>(start.back())]);
    prepareLargeBufferInParallel(parallel, order.get(),
                                 static_cast<size_t>(start.back()) * sizeof(Index));
    forEachBlock(parallel, blocks, [&](int64_t b) {
      int64_t* fill = place.data() + b * buckets;
      forEachBlackPixel(grid, blocks.first(b), blocks.last(b), [&](int64_t i) {
        order[static_cast<size_t>(fill[bucketOf(i)]++)] = static_cast<Index>(i);
      });
    });
    peelByLevel(grid, start, order.get(), parallel);
  };
  // Grid indices of four bytes where they fit: the order is read many times.
  if (grid.Black.size() <= std::numeric_limits<uint32_t>::max()) {
    peel(uint32_t{});
  } else {
    peel(int64_t{});
  }
}

}  // namespace tracelib::detail
