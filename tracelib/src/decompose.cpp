// Decomposition of a bitmap into closed lattice paths.
#include "decompose.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "alloc_failure.h"
#include "bitmap_bits.h"

namespace tracelib::detail {

namespace {

// Multiplication in GF(2^8) reduced by x^8 + x^4 + x^3 + x + 1.
constexpr unsigned gfMul(unsigned a, unsigned b) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) r ^= a;
    b >>= 1;
    a <<= 1;
    if (a & 0x100) a ^= 0x11B;
  }
  return r;
}

// b^254 is the inverse of b (and 0 for 0), as b^255 = 1 for every b != 0.
constexpr unsigned gfInverse(unsigned b) {
  unsigned result = 1;
  unsigned base = b;
  for (unsigned e = 254; e != 0; e >>= 1) {
    if (e & 1) result = gfMul(result, base);
    base = gfMul(base, base);
  }
  return b == 0 ? 0 : result;
}

constexpr std::array<uint8_t, 256> makeDetrandTable() {
  std::array<uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<uint8_t>(gfInverse(b) & 1);
  return t;
}

constexpr std::array<uint8_t, 256> kDetrandTable = makeDetrandTable();

bool turnsRight(const Bitmap& bm, int64_t x, int64_t y, int64_t sign, int64_t turnpolicy) {
  switch (turnpolicy) {
    case TURNPOLICY_RIGHT:
      return true;
    case TURNPOLICY_BLACK:
      return sign == SignPlus;
    case TURNPOLICY_WHITE:
      return sign == SignMinus;
    case TURNPOLICY_RANDOM:
      return detrand(x, y) == 1;
    case TURNPOLICY_MAJORITY:
      return majority(bm, x, y) == 1;
    case TURNPOLICY_MINORITY:
      return majority(bm, x, y) == 0;
    default:
      return false;
  }
}

// Appends one step code to packed steps.
void appendStep(std::vector<uint8_t>& steps, int64_t k, unsigned code) {
  const unsigned shift = static_cast<unsigned>(k & 3) * 2;
  if (shift == 0) {
    steps.push_back(static_cast<uint8_t>(code));
  } else {
    steps.back() = static_cast<uint8_t>(steps.back() | (code << shift));
  }
}

// Inverts the inside of a closed boundary whose points visit(f) passes to f.
template <class Visit>
void xorBoundary(Bitmap& bm, Point first, Point last, Visit&& visit) {
  const int64_t xa = first.X & ~int64_t{63};
  int64_t y1 = last.Y;
  visit([&](Point pt) {
    if (pt.Y != y1) {
      // One row segment per vertical step: inside pixels flip an odd number of times.
      xor_to_ref(bm, pt.X, pt.Y < y1 ? pt.Y : y1, xa);
      y1 = pt.Y;
    }
  });
}

}  // namespace

bool detrandTableBit(int b) { return kDetrandTable[static_cast<size_t>(b & 255)] != 0; }

int detrand(int64_t x, int64_t y) {
  const uint64_t z =
      ((uint64_t{0x04b3e375} * static_cast<uint64_t>(x)) ^ static_cast<uint64_t>(y)) *
      uint64_t{0x05a8ef93};
  return kDetrandTable[z & 255] ^ kDetrandTable[(z >> 8) & 255] ^ kDetrandTable[(z >> 16) & 255] ^
         kDetrandTable[(z >> 24) & 255];
}

int majority(const Bitmap& bm, int64_t x, int64_t y) {
  for (int64_t i = 2; i < 5; ++i) {
    int64_t ct = 0;
    for (int64_t a = -i + 1; a <= i - 1; ++a) {
      ct += pixelAt(bm, x + a, y + i - 1) ? 1 : -1;
      ct += pixelAt(bm, x + i - 1, y + a - 1) ? 1 : -1;
      ct += pixelAt(bm, x + a - 1, y - i) ? 1 : -1;
      ct += pixelAt(bm, x - i, y + a) ? 1 : -1;
    }
    if (ct > 0) return 1;
    if (ct < 0) return 0;
  }
  return 0;
}

bool findnext(const Bitmap& bm, int64_t& x, int64_t& y) {
  RowGate open;
  return findnext(bm, x, y, open);
}

bool findnext(const Bitmap& bm, int64_t& x, int64_t& y, RowGate& gate) {
  for (int64_t row = y; row >= 0; --row) {
    if (!gate.reach(row)) return false;
    const Word* words = bm.Map.data() + row * bm.Dy;
    for (int64_t w = row == y ? x >> 6 : 0; w < bm.Dy; ++w) {
      if (words[w] == 0) continue;
      const int64_t col = w * 64 + std::countl_zero(words[w]);
      if (col < bm.W) {
        x = col;
        y = row;
        return true;
      }
    }
  }
  return false;
}

Point firstPathPoint(const Path& p) {
  return p.Outline.Steps != nullptr ? p.Outline.Start : p.Priv->Pt[0];
}

int64_t pathLength(const Path& p) {
  return p.Outline.Steps != nullptr ? p.Outline.Len : p.Priv->Len;
}

void expandOutline(const PathOutline& o, std::vector<Point>& pts) {
  pts.resize(static_cast<size_t>(o.Len));
  Point* out = pts.data();
  forEachOutlinePoint(o, [&](Point pt) { *out++ = pt; });
}

bool findpath(const Bitmap& bm, int64_t x0, int64_t y0, int64_t sign, int64_t turnpolicy,
              OutlineScratch& out) {
  RowGate open;
  return findpath(bm, x0, y0, sign, turnpolicy, out, open);
}

bool findpath(const Bitmap& bm, int64_t x0, int64_t y0, int64_t sign, int64_t turnpolicy,
              OutlineScratch& out, RowGate& gate) {
  std::vector<uint8_t>& steps = out.Steps;
  steps.clear();
  int64_t len = 0;
  int64_t x = x0;
  int64_t y = y0;
  int64_t dirx = 0;
  int64_t diry = -1;
  uint64_t area = 0;  // unsigned: an overflow wraps instead of being undefined
  try {
    for (;;) {
      appendStep(steps, len++, static_cast<unsigned>(dirx != 0 ? 1 - dirx : 2 - diry));
      x += dirx;
      y += diry;
      area += static_cast<uint64_t>(x * diry);
      if (x == x0 && y == y0) break;
      // The turn policies read up to four rows below the point.
      if (!gate.reach(y - 4)) return false;

      // The pixels ahead on the right (c) and on the left (d).
      const bool c = pixelAt(bm, x + (dirx + diry - 1) / 2, y + (diry - dirx - 1) / 2);
      const bool d = pixelAt(bm, x + (dirx - diry - 1) / 2, y + (diry + dirx - 1) / 2);
      const int64_t t = dirx;
      if (c && !d) {
        if (turnsRight(bm, x, y, sign, turnpolicy)) {
          dirx = diry;
          diry = -t;
        } else {
          dirx = -diry;
          diry = t;
        }
      } else if (c) {
        dirx = diry;
        diry = -t;
      } else if (!d) {
        dirx = -diry;
        diry = t;
      }
    }
  } catch (const std::bad_alloc&) {
    noteAllocationFailure();
    return false;
  }
  out.Len = len;
  const auto signedArea = static_cast<int64_t>(area);
  out.Area = signedArea < 0 ? std::numeric_limits<int64_t>::max() : signedArea;
  return true;
}

void xor_to_ref(Bitmap& bm, int64_t x, int64_t y, int64_t xa) {
  Word* row = bm.Map.data() + y * bm.Dy;
  const int64_t xhi = x & ~int64_t{63};
  const int64_t xlo = x & 63;
  if (xhi < xa) {
    for (int64_t i = xhi; i < xa; i += 64) row[i >> 6] ^= kAllBits;
  } else {
    for (int64_t i = xa; i < xhi; i += 64) row[i >> 6] ^= kAllBits;
  }
  if (xlo != 0) row[xhi >> 6] ^= topBits(xlo);
}

void xor_outline(Bitmap& bm, const PathOutline& o) {
  if (o.Len <= 0) return;
  const unsigned lastStep = outlineStep(o, o.Len - 1);
  const Point last{o.Start.X - OutlineStepX[lastStep], o.Start.Y - OutlineStepY[lastStep]};
  xorBoundary(bm, o.Start, last, [&](auto&& f) { forEachOutlinePoint(o, f); });
}

void xor_path(Bitmap& bm, const Path& p) {
  if (p.Outline.Steps != nullptr) {
    xor_outline(bm, p.Outline);
    return;
  }
  const privpath_s& pp = *p.Priv;
  if (pp.Len <= 0) return;
  xorBoundary(bm, pp.Pt[0], pp.Pt[static_cast<size_t>(pp.Len - 1)],
              [&](auto&& f) { forEachPathPoint(p, f); });
}

void setbbox_path(bbox_t& box, const Path& p) {
  box.x0 = box.y0 = std::numeric_limits<int64_t>::max();
  box.x1 = box.y1 = 0;
  forEachPathPoint(p, [&](Point pt) {
    if (pt.X < box.x0) box.x0 = pt.X;
    if (pt.X > box.x1) box.x1 = pt.X;
    if (pt.Y < box.y0) box.y0 = pt.Y;
    if (pt.Y > box.y1) box.y1 = pt.Y;
  });
}

bool RowGate::advance(int64_t y) {
  y = std::max<int64_t>(y, 0);
  if (y >= low_) return true;
  int64_t rows = feed_->ready();
  // Other work while the rows are not there yet.
  while (rows >= 0 && source_->H - rows > y && idle_ && idle_()) rows = feed_->ready();
  if (rows >= 0 && source_->H - rows > y) rows = feed_->waitFor(y);
  if (rows < 0) return false;
  copyFrom(source_->H - rows);
  return true;
}

void RowGate::copyFrom(int64_t row) {
  const int64_t dy = source_->Dy;
  const size_t words = static_cast<size_t>((low_ - row) * dy);
  std::copy_n(source_->Map.begin() + row * dy, words, copy_->Map.begin() + row * dy);
  const int64_t used = source_->W % 64;
  if (used != 0) {
    const Word mask = topBits(used);
    for (int64_t r = row; r < low_; ++r) copy_->Map[static_cast<size_t>(r * dy + dy - 1)] &= mask;
  }
  low_ = row;
}

namespace {

// The pixels above paths' starts as they were before decomposition began,
// for a decomposition that inverts the regions of the bitmap itself. When a
// path is found at pixel (x, y), every pixel before it in scan order is white
// by now, so the path runs along the top edge of (x, y); that edge belongs to
// no path found before, so (x, y) had the other colour than the pixel above
// it, and the rows above y are never inverted again. Rows are saved just
// before a region first inverts them and dropped once the scan has passed
// below the row under them: what is held is the height of the tallest
// unfinished region (at most the bitmap, in blocks that are never moved).
class RowsAbove {
 public:
  explicit RowsAbove(const Bitmap& bm)
      : bm_(bm), blocks_(static_cast<size_t>(bm.H / kBlockRows + 1)) {}

  // Whether the pixel above (x, y) was black.
  bool blackAbove(int64_t x, int64_t y) const {
    const int64_t r = y + 1;
    // A row the scan has passed without any region inverting it was white.
    if (r < low_ || r > high_) return false;
    return (row(r)[x >> 6] & pixelMask(x)) != 0;
  }

  // Before the region of the path found at row y, reaching down to row
  // bottom, is inverted.
  void save(int64_t bottom, int64_t y) {
    high_ = std::min(high_, y + 1);
    if (low_ > high_) {
      low_ = y + 1;
      high_ = y;
    }
    for (; top_ > high_ / kBlockRows; --top_) blocks_[static_cast<size_t>(top_)].reset();
    for (int64_t r = low_ - 1; r >= bottom; --r) {
      std::unique_ptr<Word[]>& block = blocks_[static_cast<size_t>(r / kBlockRows)];
      if (!block) {
        block = std::make_unique_for_overwrite<Word[]>(static_cast<size_t>(kBlockRows * bm_.Dy));
      }
      std::copy_n(bm_.Map.begin() + r * bm_.Dy, bm_.Dy, row(r));
    }
    low_ = std::min(low_, bottom);
  }

 private:
  static constexpr int64_t kBlockRows = 64;

  Word* row(int64_t r) const {
    return blocks_[static_cast<size_t>(r / kBlockRows)].get() + (r % kBlockRows) * bm_.Dy;
  }

  const Bitmap& bm_;
  std::vector<std::unique_ptr<Word[]>> blocks_;  // rows r .. r + 63 from r = 0, 64, ...
  int64_t top_ = static_cast<int64_t>(blocks_.size()) - 1;  // no block above this one
  int64_t low_ = 0;                                          // saved rows: low_ .. high_
  int64_t high_ = -1;
};

int64_t lowestPoint(const PathOutline& o) {
  int64_t low = o.Start.Y;
  forEachOutlinePoint(o, [&](Point pt) { low = std::min(low, pt.Y); });
  return low;
}

// Finds the paths of bm1 into list, consuming bm1, and arranges them as a
// tree. A path's sign comes from the untouched bitmap bm or, when bm1 is
// the bitmap itself, from `above`. -1 when memory runs out or the gate fails.
int findPaths(const Bitmap& bm, Bitmap& bm1, RowsAbove* above, PathList& list,
              const Config& config, progressState* progress, RowGate& gate,
              const std::function<void(Path&)>& kept) {
  Path* last = nullptr;
  OutlineScratch found;
  int64_t x = 0;
  int64_t y = bm1.H - 1;
  while (findnext(bm1, x, y, gate)) {
    int64_t sign = SignPlus;
    if (above != nullptr) {
      if (above->blackAbove(x, y)) sign = SignMinus;
    } else if (!pixelAt(bm, x, y)) {
      sign = SignMinus;
    }
    if (!findpath(bm1, x, y + 1, sign, config.TurnPolicy, found, gate)) return -1;
    const PathOutline outline{{x, y + 1}, found.Len, found.Steps.data()};
    if (above != nullptr) above->save(lowestPoint(outline), y);
    // Consumes the region in bm1; its holes turn black.
    xor_outline(bm1, outline);
    if (found.Area > config.TurdSize) {
      // The path's record, its outline and its entries in the stages' lists.
      if (config.ReserveMemory) {
        config.ReserveMemory(sizeof(Path) + 2 * sizeof(void*) + found.Steps.size());
      }
      // On failure the caller discards the whole list.
      Path& p = list.addBare();
      uint8_t* steps = list.outlineBytes(found.Steps.size());
      std::copy(found.Steps.begin(), found.Steps.end(), steps);
      p.Outline = PathOutline{{x, y + 1}, found.Len, steps};
      p.Area = found.Area;
      p.Sign = sign;
      if (last == nullptr) {
        list.setFirst(&p);
      } else {
        last->Next = &p;
      }
      last = &p;
      if (kept) kept(p);
    }
    if (bm1.H > 0)
      progress_update(progress, 1 - static_cast<double>(y) / static_cast<double>(bm1.H));
  }
  // The scan stops early only when the gate failed.
  if (!gate.reach(0)) return -1;
  pathlist_to_tree(list.first(), bm1);
  return 0;
}

// Decomposition's working copy of bm, spare bits clear: all of it, or all
// white for rows to be copied over as they arrive. Nothing when memory runs out.
std::optional<Bitmap> workingCopy(const Bitmap& bm, bool whole) {
  Result<Bitmap> made = whole ? bm_dup(bm) : NewBitmap(bm.W, bm.H);
  if (!made) {
    if (made.error().code() == Errc::OutOfMemory) noteAllocationFailure();
    return std::nullopt;
  }
  if (whole) bm_clearexcess(made.value());
  return std::move(made).value();
}

// Finds the paths of a whole bitmap: in a working copy, or in `consumed`
// itself when it is given (bm is then the same bitmap).
int findAllPaths(const Bitmap& bm, Bitmap* consumed, PathList& list, const Config& config,
                 progressState* progress, const std::function<void(Path&)>& kept) {
  RowGate open;
  if (consumed != nullptr) {
    bm_clearexcess(*consumed);
    RowsAbove above(*consumed);
    return findPaths(*consumed, *consumed, &above, list, config, progress, open, kept);
  }
  std::optional<Bitmap> copy = workingCopy(bm, true);
  if (!copy) return -1;
  return findPaths(bm, *copy, nullptr, list, config, progress, open, kept);
}

}  // namespace

bool consumableInPlace(const Bitmap& bm) {
  int64_t words = 0;
  return bm.W >= 0 && bm.H >= 0 && bm.Dy == wordsPerRow(bm.W) &&
         !__builtin_mul_overflow(bm.Dy, bm.H, &words) &&
         static_cast<uint64_t>(words) <= bm.Map.size();
}

int bm_to_pathlist_streamed(const Bitmap& bm, PathList& plist, const Config& config,
                            RowFeed* feed, Bitmap* consumed,
                            const std::function<void(Path&)>& found, std::function<bool()> idle) {
  plist = PathList{};
  try {
    if (feed == nullptr) return findAllPaths(bm, consumed, plist, config, nullptr, found);
    std::optional<Bitmap> copy = workingCopy(bm, false);
    if (!copy) return -1;
    RowGate gate(*feed, bm, *copy, std::move(idle));
    return findPaths(bm, *copy, nullptr, plist, config, nullptr, gate, found);
  } catch (const std::bad_alloc&) {
    noteAllocationFailure();
    return -1;
  }
}

int bm_to_pathlist(const Bitmap& bm, PathList& plist, const Config& config,
                   progressState* progress, Bitmap* consumed) {
  plist = PathList{};
  try {
    PathList list;
    if (findAllPaths(bm, consumed, list, config, progress, {}) != 0) return -1;
    if (!config.Lean) {
      // Full records from the start: callers read every path's points.
      for (Path* p = list.first(); p != nullptr; p = p->Next) {
        p->Priv = std::make_unique<privpath_s>();
        expandOutline(p->Outline, p->Priv->Pt);
        p->Priv->Len = p->Outline.Len;
      }
      list.dropOutlines();
    }
    plist = std::move(list);
  } catch (const std::bad_alloc&) {
    noteAllocationFailure();
    plist = PathList{};
    return -1;
  }
  progress_update(progress, 1.0);
  return 0;
}

}  // namespace tracelib::detail
