// Centre-line tracing, first stage: the bitmap as a byte grid, its cleaning,
// its distance field and its one-pixel-thin skeleton.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "tracelib/bitmap.h"
#include "tracelib/parallel.h"

namespace tracelib::detail {

// Leaves elements made by resize uninitialised: the image-sized buffers below
// are written in full before they are read, and clearing them first would
// cost a pass over memory on one thread.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  explicit UninitialisedAllocator(const UninitialisedAllocator<U>& /*other*/) noexcept {}
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// For every pixel of a grid, the distance from its centre to the nearest
// white pixel centre.
using DistanceField = std::vector<float, UninitialisedAllocator<float>>;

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

// One byte per pixel (1 black) with a white frame one pixel wide, so that
// every pixel of the bitmap has eight neighbours to read.
struct PixelGrid {
  int64_t W = 0;  // of the bitmap; the grid is (W + 2) x (H + 2)
  int64_t H = 0;
  int64_t Stride = 0;
  std::vector<uint8_t, UninitialisedAllocator<uint8_t>> Black;

  int64_t index(int64_t x, int64_t y) const { return (y + 1) * Stride + (x + 1); }
  int64_t xOf(int64_t i) const { return i % Stride - 1; }
  int64_t yOf(int64_t i) const { return i / Stride - 1; }
  // The eight neighbour offsets, counter-clockwise from east.
  std::array<int64_t, 8> around() const {
    return {1, Stride + 1, Stride, Stride - 1, -1, -Stride - 1, -Stride, -Stride + 1};
  }
};

PixelGrid gridFromBitmap(const Bitmap& bitmap, const ParallelFor& parallel = {});

// Drops black specks (8-connected) and fills white pinholes (4-connected,
// not reaching the frame) of at most maxArea pixels.
void removeSpecks(PixelGrid& grid, int64_t maxArea, const ParallelFor& parallel = {});

// For every pixel, the distance from its centre to the nearest white pixel
// centre (0 for white pixels); exact Euclidean, in two separable passes.
DistanceField distanceField(const PixelGrid& grid, const ParallelFor& parallel = {});

// Thins the black pixels to 8-connected curves one pixel wide, keeping the
// topology: pixels are peeled in order of their distance, so what remains
// runs along the middle of each line. Line ends stay.
void thin(PixelGrid& grid, const DistanceField& distance, const ParallelFor& parallel = {});

// Number of black 8-neighbours of grid index i.
int blackNeighbours(const PixelGrid& grid, int64_t i);

}  // namespace tracelib::detail
