// Storage of the path list: outline steps in shared chunks.
#include <memory>

#include "tracelib/path.h"

namespace tracelib {

namespace {
constexpr size_t ChunkBytes = size_t{64} << 10;
// Longer outlines get a chunk of their own, so little of a shared one is wasted.
constexpr size_t OwnChunkFrom = ChunkBytes / 4;
}  // namespace

uint8_t* PathList::outlineBytes(size_t n) {
  if (n >= OwnChunkFrom) {
    outlineChunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(n));
    return outlineChunks_.back().get();
  }
  if (n > chunkLeft_) {
    outlineChunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(ChunkBytes));
    chunkNext_ = outlineChunks_.back().get();
    chunkLeft_ = ChunkBytes;
  }
  uint8_t* bytes = chunkNext_;
  chunkNext_ += n;
  chunkLeft_ -= n;
  return bytes;
}

void PathList::dropOutlines() {
  for (Path& p : *nodes_) p.Outline = {};
  outlineChunks_.clear();
  outlineChunks_.shrink_to_fit();
  chunkNext_ = nullptr;
  chunkLeft_ = 0;
}

}  // namespace tracelib
