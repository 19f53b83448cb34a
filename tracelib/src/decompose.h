// Path decomposition and the path tree.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "progress.h"
#include "tracelib/bitmap.h"
#include "tracelib/path.h"
#include "tracelib/trace.h"

namespace tracelib::detail {

// Decomposes bm into closed paths arranged as a tree (Next, Childlist, Sibling
// set). Returns 0 and fills plist, or -1 with plist left empty. bm is unchanged
// unless `consumed` is given: that is bm itself (consumableInPlace), whose
// regions decomposition then inverts instead of a copy's, leaving it white.
// Lean configurations leave each path only its Outline (no working record);
// otherwise every path has its full record with Pt and no outline.
int bm_to_pathlist(const Bitmap& bm, PathList& plist, const Config& config,
                   progressState* progress, Bitmap* consumed = nullptr);

// Whether decomposition can work in bm itself: rows packed without spare
// words, every word present.
bool consumableInPlace(const Bitmap& bm);

// The rows of decomposition's working copy that may be read so far: all of
// them, or with a feed those it has delivered, copied over from the source
// bitmap as they arrive. While none arrive, `idle` may do other work (it
// returns false when it has none).
class RowGate {
 public:
  RowGate() = default;
  RowGate(RowFeed& feed, const Bitmap& source, Bitmap& copy, std::function<bool()> idle)
      : low_(source.H), feed_(&feed), source_(&source), copy_(&copy), idle_(std::move(idle)) {}

  // Makes row y and every row above it readable; false once the feed is abandoned.
  bool reach(int64_t y) { return y >= low_ || advance(y); }

 private:
  bool advance(int64_t y);
  void copyFrom(int64_t row);

  int64_t low_ = std::numeric_limits<int64_t>::min();  // rows from here up are readable
  RowFeed* feed_ = nullptr;
  const Bitmap* source_ = nullptr;
  Bitmap* copy_ = nullptr;
  std::function<bool()> idle_;
};

// bm_to_pathlist for a lean configuration that hands each kept path to
// `found` as soon as it exists (in the order of discovery; the path stays
// where it is, also when decomposition fails later). With a feed, bm's rows
// may still be arriving: decomposition follows them, running `idle` while it
// waits, and fails (-1) too when the feed is abandoned. Without a feed,
// `consumed` is as for bm_to_pathlist.
int bm_to_pathlist_streamed(const Bitmap& bm, PathList& plist, const Config& config,
                            RowFeed* feed, Bitmap* consumed,
                            const std::function<void(Path&)>& found, std::function<bool()> idle);

// The next black pixel at or after (x, y) in scan order (rows from y down,
// left to right); x and y are updated when one is found. Spare bits must be clear.
bool findnext(const Bitmap& bm, int64_t& x, int64_t& y);
// The same, reading only rows the gate lets through; false also when it fails.
bool findnext(const Bitmap& bm, int64_t& x, int64_t& y, RowGate& gate);

// Unit steps by outline code.
inline constexpr int64_t OutlineStepX[4] = {1, 0, -1, 0};
inline constexpr int64_t OutlineStepY[4] = {0, 1, 0, -1};

inline unsigned outlineStep(const PathOutline& o, int64_t k) {
  return (o.Steps[k >> 2] >> ((k & 3) * 2)) & 3u;
}

// Calls f(point) for each of the outline's points in order.
template <class F>
void forEachOutlinePoint(const PathOutline& o, F&& f) {
  Point pt = o.Start;
  for (int64_t k = 0; k < o.Len; ++k) {
    f(pt);
    const unsigned code = outlineStep(o, k);
    pt.X += OutlineStepX[code];
    pt.Y += OutlineStepY[code];
  }
}

// Calls f(point) for each of the path's points: from its outline while it
// has one, else from its working record.
template <class F>
void forEachPathPoint(const Path& p, F&& f) {
  if (p.Outline.Steps != nullptr) {
    forEachOutlinePoint(p.Outline, f);
    return;
  }
  const privpath_s& pp = *p.Priv;
  for (int64_t k = 0; k < pp.Len; ++k) f(pp.Pt[static_cast<size_t>(k)]);
}

Point firstPathPoint(const Path& p);
int64_t pathLength(const Path& p);

// Sets pts to the outline's points (exactly sized).
void expandOutline(const PathOutline& o, std::vector<Point>& pts);

// One traced boundary, reused between paths: packed steps as in PathOutline.
struct OutlineScratch {
  std::vector<uint8_t> Steps;
  int64_t Len = 0;
  int64_t Area = 0;
};

// Traces the closed path starting at lattice point (x0, y0) with the black
// region on its left into out (Start is (x0, y0)); false when memory runs out.
bool findpath(const Bitmap& bm, int64_t x0, int64_t y0, int64_t sign, int64_t turnpolicy,
              OutlineScratch& out);
// The same, reading only rows the gate lets through; false also when it fails.
bool findpath(const Bitmap& bm, int64_t x0, int64_t y0, int64_t sign, int64_t turnpolicy,
              OutlineScratch& out, RowGate& gate);

// 1 when black dominates around lattice point (x, y), else 0.
int majority(const Bitmap& bm, int64_t x, int64_t y);

// A deterministic pseudo-random bit for lattice point (x, y).
int detrand(int64_t x, int64_t y);
// The 256-entry table behind detrand: the low bit of the inverse in GF(2^8).
bool detrandTableBit(int b);

// Inverts the pixels of row y between column x and the word-aligned column xa.
void xor_to_ref(Bitmap& bm, int64_t x, int64_t y, int64_t xa);
// Inverts every pixel inside the path.
void xor_path(Bitmap& bm, const Path& p);
void xor_outline(Bitmap& bm, const PathOutline& o);

struct bbox_t {
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
void setbbox_path(bbox_t& box, const Path& p);
// Zeroes the words covering the box.
void clear_bm_with_bbox(Bitmap& bm, const bbox_t& box);

// Arranges the Next chain starting at plist by containment; bm is scratch
// space of the decomposed bitmap's size and is left all white.
void pathlist_to_tree(Path* plist, Bitmap& bm);

}  // namespace tracelib::detail
