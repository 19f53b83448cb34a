// Allocation failures that stages turn into status codes are counted, so that
// Trace reports them as "out of memory" rather than as a tracing failure.
#pragma once

#include <cstdint>

namespace tracelib::detail {

void noteAllocationFailure();
uint64_t allocationFailures();

}  // namespace tracelib::detail
