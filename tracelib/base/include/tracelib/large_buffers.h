// Large buffers that are written whole right after they are allocated.
#pragma once

#include <cstddef>

#include "tracelib/base_export.h"

namespace tracelib {

// For a large buffer [p, p + bytes) about to be written whole: asks the system
// for huge pages where it can and maps the pages at once, instead of taking
// one page fault per 4 KiB while filling it. Only a hint; a no-op elsewhere.
TRACELIB_BASE_EXPORT void PrepareLargeBuffer(const void* p, size_t bytes);

// Reserves room for n elements and prepares the new buffer as above.
template <class Buffer>
void ReserveLarge(Buffer& buffer, size_t n) {
  buffer.reserve(n);
  PrepareLargeBuffer(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

}  // namespace tracelib
