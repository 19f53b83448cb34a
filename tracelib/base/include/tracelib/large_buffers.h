// Large buffers that are written whole right after they are allocated.
#pragma once

#include <cstddef>

#include "tracelib/base_export.h"

namespace tracelib {

// Buffers smaller than this are left to the allocator as they come.
inline constexpr size_t kLargeBufferBytes = size_t{1} << 16;
// The size of a huge page where the system has them.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// For a large buffer [p, p + bytes) about to be written whole: asks the system
// for huge pages where it can and maps the pages at once, instead of taking
// one page fault per 4 KiB while filling it. Only a hint; a no-op elsewhere.
TRACELIB_BASE_EXPORT void PrepareLargeBuffer(const void* p, size_t bytes);

// The two halves of PrepareLargeBuffer, for callers that map a buffer's pages
// in parts on several threads (the system zeroes each page on the thread
// that maps it): the huge-page hint for the whole buffer (no-op below
// kLargeBufferBytes), and the mapping of the whole pages of a part.
TRACELIB_BASE_EXPORT void AdviseHugePages(const void* p, size_t bytes);
TRACELIB_BASE_EXPORT void MapPagesNow(const void* p, size_t bytes);

// Reserves room for n elements and prepares the new buffer as above.
template <class Buffer>
void ReserveLarge(Buffer& buffer, size_t n) {
  buffer.reserve(n);
  PrepareLargeBuffer(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

}  // namespace tracelib
