#include "tracelib/large_buffers.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tracelib {

#if defined(__linux__)
void AdviseHugePages(const void* p, size_t bytes) {
  if (bytes < kLargeBufferBytes) return;
  const auto start = reinterpret_cast<uintptr_t>(p);
  // Only whole huge pages inside the buffer; the ends keep small pages.
  const uintptr_t hugeBegin = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t hugeEnd = (start + bytes) & ~(kHugePageBytes - 1);
  if (hugeEnd > hugeBegin) {
    (void)madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
  }
}

void MapPagesNow(const void* p, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  const auto start = reinterpret_cast<uintptr_t>(p);
  // The pages are about to be written anyway: mapping them in one call costs
  // far less than a fault for each (most of all in a virtual machine).
  const uintptr_t begin = (start + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (start + bytes) & ~(kPage - 1);
  if (end > begin) {
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
}

void PrepareLargeBuffer(const void* p, size_t bytes) {
  if (bytes < kLargeBufferBytes) return;
  AdviseHugePages(p, bytes);
  MapPagesNow(p, bytes);
}
#else
void AdviseHugePages(const void*, size_t) {}
void MapPagesNow(const void*, size_t) {}
void PrepareLargeBuffer(const void*, size_t) {}
#endif

}  // namespace tracelib
