// Storage of the path list: paths in blocks, outline steps in shared chunks.
#include <memory>
#include <utility>

#include "tracelib/path.h"

namespace tracelib {

namespace {
// Size of each shared outline chunk, 64 KiB.
constexpr size_t ChunkBytes = size_t{64} << 10;
// Longer outlines get a chunk of their own, so little of a shared one is wasted.
constexpr size_t OwnChunkFrom = ChunkBytes / 4;
}  // namespace

PathList::PathList(PathList&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      count_(std::exchange(other.count_, 0)),
      first_(std::exchange(other.first_, nullptr)),
      outlineChunks_(std::move(other.outlineChunks_)),
      chunkNext_(std::exchange(other.chunkNext_, nullptr)),
      chunkLeft_(std::exchange(other.chunkLeft_, 0)) {}

PathList& PathList::operator=(PathList&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    // The moved-from vectors are cleared explicitly, leaving other empty as the move constructor
    // does.
    other.blocks_.clear();
    count_ = std::exchange(other.count_, 0);
    first_ = std::exchange(other.first_, nullptr);
    outlineChunks_ = std::move(other.outlineChunks_);
    other.outlineChunks_.clear();
    chunkNext_ = std::exchange(other.chunkNext_, nullptr);
    chunkLeft_ = std::exchange(other.chunkLeft_, 0);
  }
  return *this;
}

Path& PathList::addBare() {
  // Paths live in fixed arrays of BlockPaths. A new block is added only when every slot is taken,
  // so existing Paths never move.
  if (count_ == blocks_.size() * BlockPaths) {
    blocks_.push_back(std::make_unique<Path[]>(BlockPaths));
  }
  return at(count_++);
}

Path& PathList::add() {
  // The private part is allocated before a slot is taken, so a failed allocation leaves the list
  // unchanged.
  auto priv = std::make_unique<privpath_s>();
  Path& p = addBare();
  p.Priv = std::move(priv);
  return p;
}

void PathList::dropLast() {
  // Requires a non-empty list; the freed slot is reset to a default Path.
  --count_;
  at(count_) = Path{};
}

uint8_t* PathList::outlineBytes(size_t n) {
  if (n >= OwnChunkFrom) {
    outlineChunks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(n));
    return outlineChunks_.back().get();
  }
  // Small requests are bumped from the shared chunk. One that does not fit opens a fresh chunk,
  // and the old chunk's rest stays unused; for example, asking 12000 bytes with 10000 left wastes
  // those 10000.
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
  for (size_t i = 0; i < count_; ++i) at(i).Outline = {};
  outlineChunks_.clear();
  outlineChunks_.shrink_to_fit();
  chunkNext_ = nullptr;
  chunkLeft_ = 0;
}

}  // namespace tracelib
