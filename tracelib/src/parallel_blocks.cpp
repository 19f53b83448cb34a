#include "parallel_blocks.h"

#include <atomic>
#include <new>
#include <vector>

#include "tracelib/large_buffers.h"

namespace tracelib::detail {

Blocks blocksOf(int64_t n, int64_t align) {
  // A few blocks a thread, so that a thread held up by other work on the
  // machine does not hold up the whole stage.
  constexpr int64_t kBlocks = 8;
  Blocks blocks;
  blocks.N = std::max<int64_t>(n, 0);
  blocks.Size = std::max<int64_t>(align, (blocks.N / kBlocks + align - 1) / align * align);
  blocks.Count = (blocks.N + blocks.Size - 1) / blocks.Size;
  return blocks;
}

void forEachBlock(const ParallelFor& parallel, const Blocks& blocks,
                  const std::function<void(int64_t b)>& body) {
  std::vector<char> started;  // one entry a block, each written by its own call
  if (parallel && blocks.Count > 1) {
    started.assign(static_cast<size_t>(blocks.Count), 0);
    // Nothing may escape into the caller's scheduler: a block that fails
    // (it can only run out of memory) fails the stage once all have returned.
    std::atomic<bool> failed{false};
    try {
      parallel(blocks.Count, [&](int64_t b) {
        if (b < 0 || b >= blocks.Count) return;
        started[static_cast<size_t>(b)] = 1;
        try {
          body(b);
        } catch (...) {
          failed = true;
        }
      });
    } catch (...) {
      // A scheduler that gave up: what it did not start runs below.
    }
    if (failed) throw std::bad_alloc();
  }
  // Blocks the scheduler did not run (all of them without one) run here.
  for (int64_t b = 0; b < blocks.Count; ++b) {
    if (started.empty() || started[static_cast<size_t>(b)] == 0) body(b);
  }
}

void inBlocks(const ParallelFor& parallel, int64_t n, int64_t align,
              const std::function<void(int64_t first, int64_t last)>& body) {
  const Blocks blocks = blocksOf(n, align);
  forEachBlock(parallel, blocks, [&](int64_t b) { body(blocks.first(b), blocks.last(b)); });
}

void prepareLargeBufferInParallel(const ParallelFor& parallel, const void* p, size_t bytes) {
  if (bytes < kLargeBufferBytes) return;
  AdviseHugePages(p, bytes);
  // Blocks cut at huge-page bounds of the address space, so that no huge page
  // is shared by two blocks.
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = start + bytes;
  const uintptr_t base = start & ~(uintptr_t{kHugePageBytes} - 1);
  inBlocks(parallel, static_cast<int64_t>(end - base), static_cast<int64_t>(kHugePageBytes),
           [&](int64_t first, int64_t last) {
             const uintptr_t from = std::max(start, base + static_cast<uintptr_t>(first));
             const uintptr_t to = std::min(end, base + static_cast<uintptr_t>(last));
             if (to > from) MapPagesNow(reinterpret_cast<const void*>(from), to - from);
           });
}

}  // namespace tracelib::detail
