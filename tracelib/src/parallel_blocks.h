// A range cut into blocks, run through the caller's parallel loop.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "tracelib/parallel.h"

namespace tracelib::detail {

// [0, N) cut into a few blocks whose bounds are multiples of an alignment,
// so that blocks of bytes or floats do not share cache lines.
struct Blocks {
  int64_t N = 0;
  int64_t Size = 1;
  int64_t Count = 0;
  int64_t first(int64_t b) const { return b * Size; }
  int64_t last(int64_t b) const { return std::min(N, (b + 1) * Size); }
};
Blocks blocksOf(int64_t n, int64_t align);

// Runs body(b) for every block, through parallel when there is one.
void forEachBlock(const ParallelFor& parallel, const Blocks& blocks,
                  const std::function<void(int64_t b)>& body);

// Runs body(first, last) for every block of [0, n).
void inBlocks(const ParallelFor& parallel, int64_t n, int64_t align,
              const std::function<void(int64_t first, int64_t last)>& body);

// PrepareLargeBuffer with the pages mapped in blocks of whole huge pages
// through parallel: the system zeroes every new page on the thread that maps
// it, so a large buffer mapped in one call holds the other threads up.
void prepareLargeBufferInParallel(const ParallelFor& parallel, const void* p, size_t bytes);

}  // namespace tracelib::detail
