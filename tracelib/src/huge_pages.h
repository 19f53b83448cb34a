// Large buffers that are filled right after they are allocated.
#pragma once

#include <cstddef>

namespace tracelib::detail {

// Asks the system to back [p, p + bytes) with huge pages where it can, before
// the buffer is first written: filling a large buffer then takes one page
// fault per 2 MiB instead of one per 4 KiB. Only a hint; a no-op elsewhere.
void adviseHugePages(const void* p, size_t bytes);

// Reserves room for n elements and gives the new buffer the hint above.
template <class Buffer>
void reserveLarge(Buffer& buffer, size_t n) {
  buffer.reserve(n);
  adviseHugePages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

}  // namespace tracelib::detail
