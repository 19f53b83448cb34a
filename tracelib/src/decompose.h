// Path decomposition and the path tree.
#pragma once

#include <cstdint>
#include <vector>

#include "progress.h"
#include "tracelib/bitmap.h"
#include "tracelib/path.h"
#include "tracelib/trace.h"

namespace tracelib::detail {

// Decomposes bm into closed paths arranged as a tree (Next, Childlist, Sibling
// set). Returns 0 and fills plist, or -1 with plist left empty. bm is unchanged.
int bm_to_pathlist(const Bitmap& bm, PathList& plist, const Config& config,
                   progressState* progress);

// The next black pixel at or after (x, y) in scan order (rows from y down,
// left to right); x and y are updated when one is found. Spare bits must be clear.
bool findnext(const Bitmap& bm, int64_t& x, int64_t& y);

// Traces the closed path starting at lattice point (x0, y0) with the black
// region on its left, adds it to list and returns it; nullptr when memory runs
// out. points is scratch storage reused between calls.
Path* findpath(const Bitmap& bm, int64_t x0, int64_t y0, int64_t sign, int64_t turnpolicy,
               PathList& list, std::vector<Point>& points);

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
