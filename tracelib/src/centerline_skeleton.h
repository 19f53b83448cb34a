// Centre-line tracing, first stage: the bitmap as a byte grid, its cleaning,
// its distance field and its one-pixel-thin skeleton.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "parallel_blocks.h"
#include "tracelib/bitmap.h"
#include "tracelib/parallel.h"
#include "uninitialised_allocator.h"

namespace tracelib::detail {

// For every pixel of a grid, the distance from its centre to the nearest
// white pixel centre. Line art is thin: its squared distances are kept in two
// bytes a pixel, and only pictures with wider black areas keep four-byte
// distances.
class DistanceField {
 public:
  // Squared distances from this on do not fit the narrow form.
  static constexpr uint32_t kNarrowLimit = 0xffff;

  // Room for n four-byte distances, no page of it written yet.
  explicit DistanceField(size_t n = 0);
  // The squared distances as two bytes each, in the first half of the room
  // (its pages mapped through parallel).
  uint16_t* beginNarrow(const ParallelFor& parallel);
  // The distances as four bytes each, over the whole room (the narrow form
  // is gone).
  float* beginWide(const ParallelFor& parallel);

  float operator[](size_t i) const {
    return wide_ != nullptr ? wide_[i] : std::sqrt(static_cast<float>(squared_[i]));
  }
  // The squared distance, rounded to a whole number of pixels.
  int64_t squared(size_t i) const {
    if (wide_ == nullptr) return squared_[i];
    const double d = wide_[i];
    return std::lround(d * d);
  }
  // The largest distance among pixels [first, last).
  float deepest(size_t first, size_t last) const;

 private:
  size_t n_ = 0;
  // Allocated, never cleared: only the pages written take memory, so a field
  // built narrow, found too narrow and built again wide never holds both.
  std::unique_ptr<std::byte[]> room_;
  uint16_t* squared_ = nullptr;
  float* wide_ = nullptr;
};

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

// Calls body(i) for every black pixel i of [first, last), in order. Line art
// is mostly white: eight white pixels at a time are passed over at once.
template <class Body>
void forEachBlackPixel(const PixelGrid& grid, int64_t first, int64_t last, Body&& body) {
  const uint8_t* px = grid.Black.data();
  int64_t i = first;
  while (i < last) {
    if (last - i >= 8) {
      uint64_t eight = 0;
      std::memcpy(&eight, px + i, sizeof eight);
      if (eight == 0) {
        i += 8;
        continue;
      }
    }
    if (px[i] != 0) body(i);
    ++i;
  }
}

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
