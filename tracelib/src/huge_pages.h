// Large buffers that are filled right after they are allocated.
#pragma once

#include <cstddef>

namespace tracelib::detail {

// For a large buffer [p, p + bytes) about to be written whole: asks the system
// for huge pages where it can and maps the pages at once, instead of taking
// one page fault per 4 KiB while filling it. Only a hint; a no-op elsewhere.
void adviseHugePages(const void* p, size_t bytes);

// Reserves room for n elements and gives the new buffer the hint above.
template <class Buffer>
void reserveLarge(Buffer& buffer, size_t n) {
  buffer.reserve(n);
  adviseHugePages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

}  // namespace tracelib::detail
